# Installs the Debian packages named as arguments that are not installed yet.
# Sourced by run.sh and test.sh; works as root (or with sudo) on a fresh machine.
ensure_packages() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    [ ${#missing[@]} -eq 0 ] && return 0
    echo "Installing: ${missing[*]}"
    local sudo=()
    [ "$(id -u)" -ne 0 ] && sudo=(sudo)
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# What building and running needs. libspng reads PNG logos, Exiv2 photo metadata,
# LittleCMS colour profiles (pkgconf finds them); nlohmann-json writes the run's
# report and reads the shards' reports to merge them; xxHash decides which shard
# a picture falls into (its header alone is used).
BUILD_PACKAGES=(cmake ninja-build g++ pkgconf libjpeg62-turbo-dev libspng-dev qt6-base-dev
                fonts-dejavu-core libexiv2-dev liblcms2-dev nlohmann-json3-dev libxxhash-dev)
# What making the Debian package needs besides (scripts/package.sh): dpkg-shlibdeps
# for its dependencies, rsvg-convert to draw the icon's PNG from its SVG.
PACKAGE_PACKAGES=(dpkg-dev librsvg2-bin)
# What the tests need besides: GoogleTest, the libjpeg-turbo tools as reference,
# Pillow and ImageMagick as independent BMP readers (ImageMagick reads every
# bit-field arrangement, Pillow a few), Pillow also as an independent PNG reader,
# zlib to build damaged PNG files, clang with libFuzzer for the fuzz smoke,
# clang-format and clang-tidy for the style and structure checks; for the package
# stage the package tools, lintian, desktop-file-validate, man with groff (the
# manual pages rendered) and bash (the completion); exiftool to write and check
# photo metadata, LittleCMS's jpgicc as the colour reference, and colord's colour
# profiles (Adobe RGB, ProPhoto RGB and others); for the shards on a real
# scheduler, Slurm with munge (a one-node cluster, scripts/slurm-local.sh) and the
# checks of the Kubernetes manifest (yamllint, and the API's models in the
# Kubernetes Python client as its schema); xxhsum, the reference for the shard hash.
TEST_PACKAGES=(libgtest-dev libjpeg-turbo-progs python3 python3-pil imagemagick zlib1g-dev
               clang-14 libclang-rt-14-dev clang-format-14 clang-tidy-14
               "${PACKAGE_PACKAGES[@]}" lintian desktop-file-utils man-db groff-base bash
               libimage-exiftool-perl liblcms2-utils colord-data
               slurm-wlm munge yamllint python3-kubernetes xxhash)
