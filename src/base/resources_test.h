// For tests only: the language and the extended-decoding switch are read
// once per load of the module, and a test that needs a fresh choice within
// one process forgets the old ones.
#pragma once

namespace vt {

void ForgetLanguageChoice();

}  // namespace vt
