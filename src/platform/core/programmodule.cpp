#include "platform/core/programmodule.h"

#include "platform/core/appinfo.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>

using namespace Qt::StringLiterals;

namespace ProgramModule {

QString path(const QString& fileName)
{
    const QString folder = AppInfo::executableFolder();
    const QString beside = folder + u'/' + fileName;
    if (QFileInfo::exists(beside))
        return beside;
    return QDir::cleanPath(folder + u"/../"_s + QStringLiteral(MOX_MODULE_DIR) + u'/' + fileName);
}

std::expected<void*, QString> entry(const QString& fileName, const char* symbol)
{
    const QByteArray native = QFile::encodeName(path(fileName));
    // RTLD_NOW: a module that does not fit this program fails here, with its reason, not mid-run.
    // Loading the same file again hands back the handle of the first load.
    void* module = ::dlopen(native.constData(), RTLD_NOW | RTLD_LOCAL);
    if (!module)
        return std::unexpected(QString::fromLocal8Bit(::dlerror()));
    void* found = ::dlsym(module, symbol);
    if (!found)
        return std::unexpected(QString::fromLocal8Bit(::dlerror()));
    return found;
}

std::expected<const void*, QString> table(const QString& fileName, const char* symbol, int version)
{
    const auto found = entry(fileName, symbol);
    if (!found)
        return std::unexpected(found.error());
    const void* calls = reinterpret_cast<const void* (*)(int)>(*found)(version);
    if (!calls)
        return std::unexpected(fileName + u" gehört zu einer anderen Version des Programms"_s);
    return calls;
}

} // namespace ProgramModule
