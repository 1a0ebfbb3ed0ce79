#pragma once

#include <QByteArray>
#include <QDir>
#include <QString>
#include <QtGlobal>

// Sets (or, given a null value, removes) an environment variable for the
// guard's lifetime; then the variable is as it was before, absent included.
class ScopedEnvironmentVariable {
public:
    ScopedEnvironmentVariable(const char* name, const QByteArray& value)
        : FName(name), FWasSet(qEnvironmentVariableIsSet(name)), FOldValue(qgetenv(name)) {
        if (value.isNull()) {
            qunsetenv(FName);
        } else {
            qputenv(FName, value);
        }
    }
    ~ScopedEnvironmentVariable() {
        if (FWasSet) {
            qputenv(FName, FOldValue);
        } else {
            qunsetenv(FName);
        }
    }
    ScopedEnvironmentVariable(const ScopedEnvironmentVariable&) = delete;
    ScopedEnvironmentVariable& operator=(const ScopedEnvironmentVariable&) = delete;

private:
    const char* FName;
    bool FWasSet;
    QByteArray FOldValue;
};

// Makes `folder` the working folder for the guard's lifetime.
class ScopedWorkingFolder {
public:
    explicit ScopedWorkingFolder(const QString& folder) : FOldFolder(QDir::currentPath()) {
        if (!QDir::setCurrent(folder)) qFatal("cannot enter %s", qPrintable(folder));
    }
    ~ScopedWorkingFolder() { QDir::setCurrent(FOldFolder); }
    ScopedWorkingFolder(const ScopedWorkingFolder&) = delete;
    ScopedWorkingFolder& operator=(const ScopedWorkingFolder&) = delete;

private:
    QString FOldFolder;
};
