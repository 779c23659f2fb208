// The library's texts for people come in two forms: English, as the logs keep them, or in
// the user's language for the windows; every function with a `translated` flag says which.
#pragma once
#include "common/lang.h"

#include <QString>

#include "mbus/names.h"

namespace mbus {

// `english` as it stands, or translated.
inline QString EnglishOrTranslated(const char *english, bool translated)
{
    return translated ? Translate(english) : QString::fromLatin1(english);
}

} // namespace mbus
