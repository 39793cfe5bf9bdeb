// The settings file as anyone may have left it: whatever bytes it holds, reading never
// fails, a value written is read back as written, and the other settings stay as they were.

#include "FuzzSupport.h"
#include "storage/Settings.h"

#include <QFile>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QString folder = FuzzWorld();
    const QString file = folder + QStringLiteral("/UserDefault.ini");
    {
        QFile f(file);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            FuzzFailure("cannot write the settings file", file);
        }
        f.write(reinterpret_cast<const char*>(data), qsizetype(size));
    }
    const QString keys[] = {QStringLiteral("DataBaseFilePath"), QStringLiteral("UserName"),
                            QStringLiteral("txtText"), QStringLiteral("AttachmentFolder")};
    QString before[4];
    for (int i = 0; i < 4; ++i) {
        before[i] = ReadSetting(keys[i]);
    }
    // A value made of the input's own first bytes, as a path a user might have chosen.
    QString value = QStringLiteral("/srv/库/");
    for (size_t i = 0; i < size && i < 16; ++i) {
        value += QChar(u'a' + data[i] % 26);
    }
    if (!WriteSetting(keys[0], value)) {
        return 0; // a file that cannot be read is left as it is
    }
    if (ReadSetting(keys[0]) != value) {
        FuzzFailure("a written value does not read back", ReadSetting(keys[0]));
    }
    for (int i = 1; i < 4; ++i) {
        if (ReadSetting(keys[i]) != before[i]) {
            FuzzFailure("writing one key changed another",
                        QStringLiteral("%1: \"%2\" became \"%3\"")
                            .arg(keys[i], before[i].toUtf8().toPercentEncoding(),
                                 ReadSetting(keys[i]).toUtf8().toPercentEncoding()));
        }
    }
    return 0;
}
