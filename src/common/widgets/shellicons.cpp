#include "common/widgets/shellicons.h"

#include "platform/ui/widgets/fileicons.h"

QIcon GetFileIconPicture(int /*flags: always the small icon here*/, const QString& path)
{
    return FileIcons::forPath(path);
}
