// The error a fatal libjpeg error becomes, for the reader and the writer alike.
#pragma once

#include <stdexcept>
#include <string>

// A fatal libjpeg error; message "JPEG error #%d" with the library's message code.
class EJPEG : public std::runtime_error {
public:
    explicit EJPEG(int Code) : std::runtime_error("JPEG error #" + std::to_string(Code)), Code(Code)
    {
    }
    int Code;
};
