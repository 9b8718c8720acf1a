// For tests only: the language is chosen once per load of the module, and a
// test that needs a fresh choice within one process forgets the old one.
#pragma once

namespace vt {

void ForgetLanguageChoice();

}  // namespace vt
