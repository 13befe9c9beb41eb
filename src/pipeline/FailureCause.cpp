// The cause of a failure; see FailureCause.h.
#include "pipeline/FailureCause.h"

#include <stdexcept>

#include "codec/JpegError.h"
#include "io/FileSystem.h"

std::string FailureCause(const std::exception_ptr& Failure)
{
    if (!Failure) return std::string();
    try {
        // Rethrown to match by type. The error's own Cause or Text is preferred, with what() used
        // when that is empty. An error of any other type gives an empty string.
        std::rethrow_exception(Failure);
    } catch (const EFileError& e) {
        return e.Cause.empty() ? e.what() : e.Cause;
    } catch (const EJPEG& e) {
        return e.Text.empty() ? e.what() : e.Text;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
    }
    return std::string();
}
