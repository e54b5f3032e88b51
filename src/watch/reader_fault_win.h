#pragma once

namespace tarvex::watch {

// Tests only: every change read armed from now on fails with this system error (0: none), as a server that
// refuses change notification or a share that stopped answering makes it fail.
void setReadFaultForTests(unsigned long code);

}  // namespace tarvex::watch
