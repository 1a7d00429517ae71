#pragma once
// The driver's numbered texts in the user's language.
#include <string>

namespace quillon::arm {

enum class Language { English, Chinese };

// Chinese when the user's code page is 936 (a Chinese locale here).
Language DetectLanguage();

// The text with number n; an unknown number gives the "undefined error" text.
std::string DriverText(int n, Language language);

}  // namespace quillon::arm
