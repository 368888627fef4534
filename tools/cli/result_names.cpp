#include "result_names.h"

#include <QMetaEnum>
#include <QNetworkReply>

namespace {

template <typename Enum>
QString NameOf(int value)
{
    const char* key = QMetaEnum::fromType<Enum>().valueToKey(value);
    return key ? QString::fromLatin1(key) : QString::number(value);
}

}

QString CodeName(const LogUploadResult& result)
{
    return NameOf<LogUploadResult::Code>(result.code());
}

QString SettingName(const LogUploadResult& result)
{
    return NameOf<LogUploadResult::Setting>(result.setting());
}

QString NetworkErrorName(const LogUploadResult& result)
{
    return NameOf<QNetworkReply::NetworkError>(result.networkError());
}
