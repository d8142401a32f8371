/* The exception that the libraries throw for a failing status. */
#ifndef QO_EXCEPTION_H
#define QO_EXCEPTION_H

#include <kApi/kApiDef.h>
#include <exception>
#include <string>
#include <cstdio>
#include <cstdarg>

namespace Qo
{
class __attribute__((visibility("default"))) Exception : public std::exception
{
public:
    Exception(int line, const char* file, int status, const char* function, const char* format = nullptr, ...)
        : _line(line), _file(file ? file : ""), _status(status), _function(function ? function : "")
    {
        if (format && *format)
        {
            char buffer[512];
            va_list args;
            va_start(args, format);
            vsnprintf(buffer, sizeof(buffer), format, args);
            va_end(args);
            _message = buffer;
        }
        _what = _file + ":" + std::to_string(_line) + " " + _function + " status " + std::to_string(_status);
        if (!_message.empty()) _what += ": " + _message;
    }

    int Line() const { return _line; }
    const char* File() const { return _file.c_str(); }
    int Status() const { return _status; }
    const char* Function() const { return _function.c_str(); }
    const char* Message() const { return _message.c_str(); }
    const char* what() const noexcept override { return _what.c_str(); }

private:
    int _line;
    std::string _file;
    int _status;
    std::string _function;
    std::string _message;
    std::string _what;
};

/* Throws for any status other than success. */
inline void Test(kStatus status, int line, const char* file, const char* function)
{
    if (status != kOK) throw Exception(line, file, status, function);
}
}

/* Each source file defines QO_SOURCE_PATH as its path without extension
 * ("QdkHelperLib/QhlInputUtils"); __func__ is the plain function name. */
#define QoThrow(STATUS) throw Qo::Exception(__LINE__, QO_SOURCE_PATH, (STATUS), __func__)
#define QoTest(EXPR) do { kStatus qoStatus_ = (EXPR); if (qoStatus_ != kOK) QoThrow(qoStatus_); } while (0)

#endif
