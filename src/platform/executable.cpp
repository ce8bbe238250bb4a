/*
 * Asks the operating system which file this process runs from.
 */
#include "platform/executable.h"

#include <QFileInfo>

#ifdef Q_OS_WIN
#include <windows.h>
#endif

namespace zorvane {

QString executable_path()
{
#ifdef Q_OS_WIN
    wchar_t buffer[32768];
    const DWORD n = GetModuleFileNameW(nullptr, buffer, DWORD(std::size(buffer)));
    return QFileInfo(QString::fromWCharArray(buffer, int(n))).canonicalFilePath();
#else
    // The kernel's link to the running binary; canonicalFilePath() follows it to the real path.
    return QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
#endif
}

}  // namespace zorvane
