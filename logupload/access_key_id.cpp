#include "access_key_id.h"

#include <algorithm>

bool IsSendableAccessKeyId(const QString& keyId)
{
    return std::none_of(keyId.begin(), keyId.end(),
                        [](QChar c) { return c.category() == QChar::Other_Control; });
}
