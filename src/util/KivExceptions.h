// The exception classes shared by every folder.
//
// `Exception` is the general exception class: every fault the program raises derives from it and
// carries a message text. `EAbort` is the silent-abort exception; the table engine's own error
// derives from it so that it passes the database-error handlers (see db/). `EDatabaseError` is the
// general database error. Utility classes derive their own classes from `Exception`.
#pragma once

#include <QByteArray>
#include <QString>
#include <exception>

class Exception : public std::exception {
public:
  explicit Exception(QString message) : FMessage(std::move(message)), FUtf8(FMessage.toUtf8()) {}
  ~Exception() override = default;

  // The message text, as the activity wrappers log it.
  const QString &Message() const noexcept { return FMessage; }
  const char *what() const noexcept override { return FUtf8.constData(); }

private:
  QString FMessage;
  QByteArray FUtf8;
};

// The silent-abort exception.
class EAbort : public Exception {
public:
  using Exception::Exception;
};

// A failure of the database layer other than a lock held by another process.
class EDatabaseError : public Exception {
public:
  using Exception::Exception;
};

// A value that cannot be converted to what was asked of it.
class EConvertError : public Exception {
public:
  using Exception::Exception;
};

// The text of any std::exception: the message of ours, what() of others.
inline QString ExceptionMessage(const std::exception &e) {
  if (auto *own = dynamic_cast<const Exception *>(&e))
    return own->Message();
  return QString::fromUtf8(e.what());
}
