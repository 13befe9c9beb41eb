// The words that say why a stage failed, from the error it raised: the system's
// text for a file ("No space left on device"), the JPEG library's message, a
// reader's or the memory rule's own reason.
#pragma once

#include <exception>
#include <string>

// Empty when the error carries no words.
std::string FailureCause(const std::exception_ptr& Failure);
