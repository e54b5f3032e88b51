#pragma once

// The product's addresses, in one place for whoever ships the program.
inline constexpr const char* kHomePageUrl = "https://qimtarvex.github.io/";
inline constexpr const char* kUpdateUrl = "https://qimtarvex.github.io/download/";
inline constexpr const char* kContactMail = "qimtarvex@proton.me";

// The program's version ("2.3"), the project's own, as --version prints it; the one text every place that
// shows a version shows.
const char* programVersion();
