// The day of a chat, as its begin marker dates it.
#pragma once

#include <cstdint>
#include <string_view>

#include "support/dates.h"

namespace tovik {

// Reads a chat log date in `layout` (see ParseDate) into `date`. A date without a year is
// taken in the year that puts it on or before `today`. False when the text gives no real
// day or a day after today: such a chat cannot be placed in time.
bool ReadChatDate(std::string_view text, std::int32_t layout, const DateParts& today,
                  DateParts& date);

}  // namespace tovik
