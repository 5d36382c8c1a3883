// The area-id factory: an area id (a format letter and the base path) turned into the message
// area of its format, opened or created, and closed again.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "msgbase/base_formats.h"
#include "msgbase/message_area.h"
#include "support/platform.h"

namespace tovik {

struct AreaIdParts {
  BaseKind Kind = BaseKind::kUnknown;
  std::string Path;  // the id without its format letter; the whole id when the kind is unknown
};

// "S"/"s" Squish, "J"/"j" JAM, "F"/"f"/"M"/"m"/"*" one file per message; the rest of the id is
// the base path, passed on unchanged.
AreaIdParts ParseAreaId(std::string_view id);

// Makes the (closed) area of the format an area id names. False, and base null, for an
// empty id, an unknown format letter or a format that this build lacks.
bool NewArea(Platform& os, std::unique_ptr<MessageArea>& base, std::string_view id);

// Opens the area, creating an empty base when none of its files exist. A base that exists
// but cannot be opened is never created over. On false the object, if one was made, stays
// in base (closed) for CloseArea.
bool OpenOrCreateArea(Platform& os, std::unique_ptr<MessageArea>& base, std::string_view id);

// Opens the area to read it only (see MessageArea::OpenToRead); nothing is ever created.
// On false the object, if one was made, stays in base (closed) for its Error().
bool OpenAreaToRead(Platform& os, std::unique_ptr<MessageArea>& base, std::string_view id);

// Closes the base and destroys it; false when base is null.
bool CloseArea(std::unique_ptr<MessageArea>& base);

// Destroys the object; false when base was already null.
bool DisposeArea(std::unique_ptr<MessageArea>& base);

// Replaces the maker of one format (nullptr restores the built-in one), so tests can stand a
// format of their own behind the factory.
using AreaMaker = std::unique_ptr<MessageArea> (*)(Platform& os);
void SetAreaMakerForTesting(BaseKind kind, AreaMaker maker);

}  // namespace tovik
