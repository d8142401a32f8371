/*
 * Splits, trims and converts text without knowing what it is for. The Parse functions build on
 * Split, Trim and Lower, accept a text only if nothing but outer white space is left over, and
 * write their result only on success.
 */
#include "QdkHostText.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

namespace QdkHost
{
std::vector<std::string> Split(const std::string& text, char separator)
{
    // There is one part more than there are separators: "a,,b," gives a, an empty part, b and an
    // empty part, and an empty text gives one empty part.
    std::vector<std::string> parts;
    std::string::size_type start = 0;
    for (;;)
    {
        const auto end = text.find(separator, start);
        parts.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        if (end == std::string::npos) break;
        start = end + 1;
    }
    return parts;
}

std::string Join(const std::vector<std::string>& items, const std::string& separator)
{
    std::string text;
    for (std::size_t i = 0; i < items.size(); ++i) text += (i ? separator : "") + items[i];
    return text;
}

std::string Trim(const std::string& text)
{
    std::string::size_type first = 0;
    std::string::size_type last = text.size();
    while (first < last && std::isspace(static_cast<unsigned char>(text[first]))) ++first;
    while (last > first && std::isspace(static_cast<unsigned char>(text[last - 1]))) --last;
    return text.substr(first, last - first);
}

std::string Lower(std::string text)
{
    // The cast matters because tolower is undefined for negative char values.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
}

bool ParseDouble(const std::string& text, double& value)
{
    const std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    // strtod sets errno only on failure, so an old value must be cleared first. ERANGE refuses
    // 1e999; inf and nan pass.
    errno = 0;
    const double v = std::strtod(t.c_str(), &end);
    if (errno == ERANGE || end != t.c_str() + t.size()) return false;
    value = v;
    return true;
}

bool ParseInt(const std::string& text, long long& value)
{
    const std::string t = Trim(text);
    if (t.empty()) return false;
    char* end = nullptr;
    errno = 0;
    // Base 10 is fixed: 010 is ten, and 0x10 is refused.
    const long long v = std::strtoll(t.c_str(), &end, 10);
    if (errno == ERANGE || end != t.c_str() + t.size()) return false;
    value = v;
    return true;
}

bool ParseBool(const std::string& text, bool& value)
{
    const std::string t = Lower(Trim(text));
    if (t == "true" || t == "yes" || t == "on" || t == "1") { value = true; return true; }
    if (t == "false" || t == "no" || t == "off" || t == "0") { value = false; return true; }
    return false;
}

bool ParseDoubles(const std::string& text, std::size_t count, std::vector<double>& values)
{
    const std::vector<std::string> parts = Split(text, ',');
    if (parts.size() != count) return false;
    std::vector<double> parsed(count);
    for (std::size_t i = 0; i < count; ++i)
    {
        if (!ParseDouble(parts[i], parsed[i])) return false;
    }
    values = parsed;
    return true;
}

std::string FormatNumber(double value)
{
    char buffer[64];
    // 17 significant digits let a double be read back unchanged; 0.1 becomes 0.10000000000000001.
    std::snprintf(buffer, sizeof(buffer), "%.17g", value);
    return buffer;
}
}
