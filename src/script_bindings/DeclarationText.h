#pragma once
// Builds registered declarations from a template text.
#include <string>

// Replaces every occurrence of placeholder in text by value.
inline std::string fillDeclaration(std::string text, const std::string& placeholder, const std::string& value)
{
    for (std::size_t p = 0; (p = text.find(placeholder, p)) != std::string::npos; p += value.size())
        text.replace(p, placeholder.size(), value);
    return text;
}
