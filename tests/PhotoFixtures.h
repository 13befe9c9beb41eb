// Shared by the photo tests: colour profiles made with LittleCMS, exiftool as
// the writer and reader of real metadata, and camera-like JPEG files.
#pragma once

#include <lcms2.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "TestUtil.h"

namespace photo {

inline std::string Quote(const std::string& s)
{
    std::string out = "'";
    for (const char c : s) out += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return out + "'";
}

// exiftool's standard output for these arguments (quoted by the caller),
// trailing line ends removed; a failure to run raises.
inline std::string Exiftool(const std::string& args)
{
    TTempDir dir;
    const std::string out = dir / "out.txt";
    if (RunCommand("exiftool " + args + " >" + out + " 2>/dev/null") < 0)
        throw std::runtime_error("exiftool did not run");
    std::ifstream in(out, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    std::string s = text.str();
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r')) s.pop_back();
    return s;
}

// One tag's value as a number or plain text (-n), empty when the file has none.
inline std::string Tag(const std::string& path, const std::string& tag)
{
    return Exiftool("-s3 -n " + Quote("-" + tag) + " " + Quote(path));
}

// Every tag exiftool finds, as numbers or plain text, under "Group:Tag" with
// the family 1 group ("IFD0:Artist", "XMP-dc:Rights", "GPS:GPSLatitude"), and
// exiftool's checks of the file's structure ("ExifTool:Validate", "0 0 0" when
// there are no errors, warnings or minor warnings).
inline std::map<std::string, std::string> AllTags(const std::string& path)
{
    std::map<std::string, std::string> tags;
    std::stringstream lines(Exiftool("-a -G1 -s -n -validate -warning -all " + Quote(path)));
    for (std::string line; std::getline(lines, line);) {
        const size_t close = line.find(']'), colon = line.find(" : ");
        if (line.empty() || line[0] != '[' || close == std::string::npos ||
            colon == std::string::npos)
            continue;
        std::string name = line.substr(close + 1, colon - close - 1);
        name.erase(0, name.find_first_not_of(' '));
        name.erase(name.find_last_not_of(' ') + 1);
        tags[line.substr(1, close - 1) + ":" + name] = line.substr(colon + 3);
    }
    return tags;
}

// Writes tags with exiftool, in place; raises when exiftool refuses.
inline void WriteTags(const std::string& path, const std::string& args)
{
    if (RunCommand("exiftool -q -q -overwrite_original -n " + args + " " + Quote(path)) != 0)
        throw std::runtime_error("exiftool could not write " + args);
}

// Writes tags into many files with one exiftool process: each job is a file and
// its arguments, one per element, as exiftool takes them from an argument file
// (no shell quoting).
struct TTagJob {
    std::string Path;
    std::vector<std::string> Args;
};
inline void WriteTagsAll(const std::vector<TTagJob>& jobs)
{
    TTempDir dir;
    std::string list;
    for (const TTagJob& job : jobs) {
        list += "-q\n-q\n-overwrite_original\n-n\n";
        for (const std::string& a : job.Args) list += a + "\n";
        list += job.Path + "\n-execute\n";
    }
    WriteText(dir / "args.txt", list);
    if (RunCommand("exiftool -@ " + Quote(dir / "args.txt") + " >/dev/null 2>&1") != 0)
        throw std::runtime_error("exiftool could not write the tags");
}

// One tag of many files, as numbers or plain text, "-" where a file has none.
inline std::vector<std::string> TagOfAll(const std::vector<std::string>& paths,
                                         const std::string& tag)
{
    std::string args = "-f -n -p " + Quote("$" + tag);
    for (const std::string& p : paths) args += " " + Quote(p);
    std::vector<std::string> values;
    std::stringstream lines(Exiftool(args));
    for (std::string line; std::getline(lines, line);) values.push_back(line);
    return values;
}

inline std::vector<uint8_t> SaveProfile(cmsHPROFILE profile)
{
    cmsUInt32Number size = 0;
    if (!cmsSaveProfileToMem(profile, nullptr, &size))
        throw std::runtime_error("profile not saved");
    std::vector<uint8_t> bytes(size);
    cmsSaveProfileToMem(profile, bytes.data(), &size);
    cmsCloseProfile(profile);
    return bytes;
}

// A grey profile with a gamma of 1.8.
inline std::vector<uint8_t> GreyProfile()
{
    cmsToneCurve* curve = cmsBuildGamma(nullptr, 1.8);
    cmsHPROFILE p = cmsCreateGrayProfile(cmsD50_xyY(), curve);
    cmsFreeToneCurve(curve);
    return SaveProfile(p);
}

// A CMYK print profile of the simplest kind: a table of GridPoints a side from
// CMYK to Lab through the naive ink model, perceptual and colorimetric alike.
inline std::vector<uint8_t> CmykProfile(int GridPoints = 9)
{
    cmsHPROFILE srgb = cmsCreate_sRGBProfile();
    cmsHPROFILE lab = cmsCreateLab4Profile(nullptr);
    cmsHTRANSFORM toLab =
        cmsCreateTransform(srgb, TYPE_RGB_DBL, lab, TYPE_Lab_DBL, INTENT_RELATIVE_COLORIMETRIC, 0);
    cmsCloseProfile(srgb);
    cmsCloseProfile(lab);

    cmsHPROFILE p = cmsCreateProfilePlaceholder(nullptr);
    cmsSetProfileVersion(p, 4.3);
    cmsSetDeviceClass(p, cmsSigOutputClass);
    cmsSetColorSpace(p, cmsSigCmykData);
    cmsSetPCS(p, cmsSigLabData);
    // A lutAtoBType needs curves on both sides of its table: identities here.
    cmsPipeline* pipe = cmsPipelineAlloc(nullptr, 4, 3);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 4, nullptr));
    cmsStage* clut = cmsStageAllocCLut16bit(nullptr, cmsUInt32Number(GridPoints), 4, 3, nullptr);
    cmsStageSampleCLut16bit(
        clut,
        [](const cmsUInt16Number In[], cmsUInt16Number Out[], void* Cargo) -> cmsInt32Number {
            const double k = In[3] / 65535.0;
            double rgb[3];
            for (int c = 0; c < 3; ++c) rgb[c] = (1 - In[c] / 65535.0) * (1 - k);
            cmsCIELab lab;
            cmsDoTransform(static_cast<cmsHTRANSFORM>(Cargo), rgb, &lab, 1);
            cmsFloat2LabEncoded(Out, &lab);
            return TRUE;
        },
        toLab, 0);
    cmsPipelineInsertStage(pipe, cmsAT_END, clut);
    cmsPipelineInsertStage(pipe, cmsAT_END, cmsStageAllocToneCurves(nullptr, 3, nullptr));
    cmsWriteTag(p, cmsSigAToB0Tag, pipe);
    cmsWriteTag(p, cmsSigAToB1Tag, pipe);
    cmsPipelineFree(pipe);
    cmsDeleteTransform(toLab);
    cmsMLU* desc = cmsMLUalloc(nullptr, 1);
    cmsMLUsetASCII(desc, "en", "US", "Naive CMYK");
    cmsWriteTag(p, cmsSigProfileDescriptionTag, desc);
    cmsMLUfree(desc);
    cmsWriteTag(p, cmsSigMediaWhitePointTag, cmsD50_XYZ());
    return SaveProfile(p);
}

// An RGB profile too large for one JPEG segment: sRGB with a private tag of
// 200000 bytes (a pattern that shows any chunk out of place).
inline std::vector<uint8_t> LargeRgbProfile()
{
    cmsHPROFILE p = cmsCreate_sRGBProfile();
    std::vector<uint8_t> payload(200000);
    for (size_t k = 0; k < payload.size(); ++k) payload[k] = uint8_t(k * 7 + k / 251);
    cmsWriteRawTag(p, cmsTagSignature(0x71727374), payload.data(), cmsUInt32Number(payload.size()));
    return SaveProfile(p);
}

// A profile of Debian's colord-data.
inline std::string ColordProfile(const std::string& name)
{
    return "/usr/share/color/icc/colord/" + name;
}

}  // namespace photo
