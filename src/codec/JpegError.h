// The errors a JPEG picture ends in, for the reader and the writer alike.
#pragma once

#include <stdexcept>
#include <string>

// A fatal libjpeg error; message "JPEG error #%d" with the library's message code.
// Text holds the library's own words for it, for a report that gives the cause.
class EJPEG : public std::runtime_error {
public:
    explicit EJPEG(int Code, std::string Text = std::string())
        : std::runtime_error("JPEG error #" + std::to_string(Code)),
          Code(Code),
          Text(std::move(Text))
    {
    }
    int Code;
    std::string Text;
};

// A file the reader refuses although the library could go on with it: more scans
// than a picture may have, or, when asked to be strict, data the library had to
// step over. The file is at fault, so it counts as a failure to load the picture.
class EJpegRefused : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A decode ended early because the run was asked to stop.
class EJpegStopped : public std::runtime_error {
public:
    EJpegStopped() : std::runtime_error("The decode was stopped") {}
};
