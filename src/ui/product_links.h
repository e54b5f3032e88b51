#pragma once

// The product's addresses, in one place for whoever ships the program.
inline constexpr const char* kHomePageUrl = "https://qimtarvex.github.io/";
inline constexpr const char* kUpdateUrl = "https://qimtarvex.github.io/download/";
inline constexpr const char* kContactMail = "qimtarvex@proton.me";
