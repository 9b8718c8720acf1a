// libtiff's complaints, collected instead of printed: while a LibtiffErrors
// lives, libtiff's errors are gathered as "module: text" lines and its
// warnings dropped; the handlers before it come back when it goes.
#pragma once

#include <tiffio.h>

#include <string>

namespace vt::interop {

class LibtiffErrors {
public:
    LibtiffErrors();
    ~LibtiffErrors();
    LibtiffErrors(const LibtiffErrors&) = delete;
    LibtiffErrors& operator=(const LibtiffErrors&) = delete;

    // The errors collected since this object was made.
    const std::string& text() const;

private:
    TIFFErrorHandler error_, warning_;
};

}  // namespace vt::interop
