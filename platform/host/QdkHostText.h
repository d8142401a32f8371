/* Small text helpers of the host's command line. */
#ifndef QDK_HOST_TEXT_H
#define QDK_HOST_TEXT_H

#include <string>
#include <vector>

namespace QdkHost
{
std::vector<std::string> Split(const std::string& text, char separator);
std::string Join(const std::vector<std::string>& items, const std::string& separator);
std::string Trim(const std::string& text);
std::string Lower(std::string text);

/* Whole-text conversions; false on anything left over or out of range. */
bool ParseDouble(const std::string& text, double& value);
bool ParseInt(const std::string& text, long long& value);
bool ParseBool(const std::string& text, bool& value);   /* true/false, yes/no, on/off, 1/0 */
/* A comma-separated list of exactly `count` numbers. */
bool ParseDoubles(const std::string& text, std::size_t count, std::vector<double>& values);

std::string FormatNumber(double value);   /* %.17g */
}

#endif
