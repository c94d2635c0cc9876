// The failures the program reports. Each carries the exact text the user sees; they are caught only
// at the event-handler boundary (platform/FormsExceptionBoundary).
#pragma once

#include <stdexcept>
#include <string>

namespace tavik {

class Exception : public std::runtime_error {
public:
    explicit Exception(const std::string& message) : std::runtime_error(message) {}
};

// A non-2xx answer; the message is the status line as received ("HTTP/1.1 404 Not Found").
class EIdHTTPProtocolException : public Exception {
public:
    EIdHTTPProtocolException(int status, const std::string& statusLine) : Exception(statusLine), FStatus(status) {}
    int ErrorCode() const { return FStatus; }

private:
    int FStatus;
};

// Resolve, connect, send or receive failed, or the peer broke the protocol.
class EIdSocketError : public Exception {
public:
    using Exception::Exception;
};

// The answer's body would pass the limit set for it: a wrong answer, not a lost connection.
class EIdAnswerTooLarge : public EIdSocketError {
public:
    using EIdSocketError::EIdSocketError;
};

// A scheme or URL the client cannot serve ("IOHandler value is not valid", "Unknown Protocol").
class EIdException : public Exception {
public:
    using Exception::Exception;
};

class EFCreateError : public Exception {
public:
    using Exception::Exception;
};

class EFOpenError : public Exception {
public:
    using Exception::Exception;
};

// "'%s' is not a valid integer value" and friends.
class EConvertError : public Exception {
public:
    using Exception::Exception;
};

// A control refused a value (a progress bar's negative maximum).
class EInvalidOperation : public Exception {
public:
    using Exception::Exception;
};

class ERegistryException : public Exception {
public:
    using Exception::Exception;
};

// A settings document that cannot be read, changed or written.
class EXmlError : public Exception {
public:
    using Exception::Exception;
};

// A node that is not of the kind an operation needs.
class EIntfCastError : public Exception {
public:
    using Exception::Exception;
};

// The update engine refuses an action in the state it is in.
class EUpdateError : public Exception {
public:
    using Exception::Exception;
};

} // namespace tavik
