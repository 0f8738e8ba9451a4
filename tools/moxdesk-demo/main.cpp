// Builds a demo server below a folder; filled in with the archive store.
#include <QCoreApplication>
#include <QTextStream>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream(stderr) << "moxdesk-demo: the archive store is not built yet\n";
    return 0;
}
