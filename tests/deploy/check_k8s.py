#!/usr/bin/env python3
"""Checks the Kubernetes Job of deploy/k8s without a cluster: the manifest must
parse as YAML, hold one batch/v1 Job, and every field must be one the Kubernetes
API defines, with a value of its type. The API's definitions are taken from the
models of Debian's Kubernetes Python client (python3-kubernetes), which are
generated from the API's OpenAPI schema. Then what the shards rely on: an
Indexed Job whose number of shards agrees with its completions, and a command
that takes its shard from JOB_COMPLETION_INDEX.

Usage: check_k8s.py MANIFEST"""
import re
import sys

import yaml
from kubernetes import client

PRIMITIVES = {"str": str, "int": int, "bool": bool, "float": (int, float)}


def check(value, kind, where, problems):
    """Checks value against an openapi type name of the client's models."""
    if kind == "object":
        return
    if kind in PRIMITIVES:
        ok = isinstance(value, PRIMITIVES[kind]) and not (kind != "bool" and isinstance(value, bool))
        if not ok:
            problems.append(f"{where}: {value!r} is not a {kind}")
        return
    m = re.fullmatch(r"list\[(.+)\]", kind)
    if m:
        if not isinstance(value, list):
            problems.append(f"{where}: not a list")
            return
        for i, item in enumerate(value):
            check(item, m.group(1), f"{where}[{i}]", problems)
        return
    m = re.fullmatch(r"dict\(str, (.+)\)", kind)
    if m:
        if not isinstance(value, dict):
            problems.append(f"{where}: not a mapping")
            return
        for key, item in value.items():
            check(item, m.group(1), f"{where}.{key}", problems)
        return
    model = getattr(client, kind)
    if not isinstance(value, dict):
        problems.append(f"{where}: not a mapping ({kind})")
        return
    by_json = {j: p for p, j in model.attribute_map.items()}
    for key, item in value.items():
        if key not in by_json:
            problems.append(f"{where}: {key!r} is no field of {kind}")
            continue
        check(item, model.openapi_types[by_json[key]], f"{where}.{key}", problems)
    # The fields the API requires: the client's model refuses to be made without them.
    try:
        model(**{p: True for p, j in model.attribute_map.items() if j in value})
    except ValueError as e:
        problems.append(f"{where}: {e}")


def main(path):
    with open(path, encoding="utf-8") as f:
        documents = [d for d in yaml.safe_load_all(f) if d is not None]
    if len(documents) != 1:
        return [f"{path}: {len(documents)} documents, not one Job"]
    job = documents[0]
    problems = []
    if job.get("apiVersion") != "batch/v1" or job.get("kind") != "Job":
        problems.append("not a batch/v1 Job")
    check(job, "V1Job", "Job", problems)
    if problems:
        return problems

    spec = job["spec"]
    pod = spec["template"]["spec"]
    if spec.get("completionMode") != "Indexed":
        problems.append("completionMode is not Indexed")
    if pod.get("restartPolicy") not in ("Never", "OnFailure"):
        problems.append("a Job's pods restart Never or OnFailure")
    (container,) = pod["containers"]
    env = {e["name"]: e.get("value") for e in container.get("env", [])}
    if env.get("SHARDS") != str(spec.get("completions")):
        problems.append(f"SHARDS {env.get('SHARDS')} is not completions {spec.get('completions')}")
    script = " ".join(container.get("command", []) + container.get("args", []))
    for needed in ('--shard "$JOB_COMPLETION_INDEX/$SHARDS"', "--skip-existing",
                   '--report "/data/dest/.reports/shard-$JOB_COMPLETION_INDEX.jsonl"'):
        if needed not in script:
            problems.append(f"the command lacks {needed}")
    volumes = {v["name"] for v in pod.get("volumes", [])}
    for mount in container.get("volumeMounts", []):
        if mount["name"] not in volumes:
            problems.append(f"volume {mount['name']} is mounted but not defined")
    return problems


if __name__ == "__main__":
    found = main(sys.argv[1])
    for p in found:
        print(f"{sys.argv[1]}: {p}", file=sys.stderr)
    sys.exit(1 if found else 0)
