#pragma once

namespace tarvex::watch {

// Tests only: every change read armed from now on fails with this system error (0: none), as a server that
// refuses change notification or a share that stopped answering makes it fail.
void setReadFaultForTests(unsigned long code);
// Tests only: every look at whether the watched directory is there, and every opening of a folder for
// listing, fails with this system error (0: none), as they do while its share does not answer.
void setPresenceFaultForTests(unsigned long code);
// The error set by setPresenceFaultForTests, 0 for none.
unsigned long presenceFaultForTests();

}  // namespace tarvex::watch
