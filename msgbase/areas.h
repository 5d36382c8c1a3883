// The area-id factory: an area id (a format letter and the base path) turned into the message
// base object of its format, opened or created, and closed again.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "msgbase/base_formats.h"
#include "msgbase/message_base.h"
#include "support/platform.h"

namespace tovik {

struct AreaIdParts {
  BaseKind Kind = BaseKind::kUnknown;
  std::string Path;  // the id without its format letter; the whole id when the kind is unknown
};

// "S"/"s" Squish, "J"/"j" JAM, "F"/"f"/"M"/"m"/"*" one file per message; the rest of the id is
// the base path, passed on unchanged.
AreaIdParts ParseAreaId(std::string_view id);

// Makes the (closed) object of the format an area id names. False, and base null, for an
// empty id, an unknown format letter or a format that this build lacks.
bool NewMsgBase(Platform& os, std::unique_ptr<MessageBase>& base, std::string_view id);

// Opens the area, creating an empty base when none of its files exist. A base that exists
// but cannot be opened is never created over. On false the object, if one was made, stays
// in base (closed) for CloseArea.
bool OpenOrCreateArea(Platform& os, std::unique_ptr<MessageBase>& base, std::string_view id);

// Opens the area to read it only (see MessageBase::OpenBaseToRead); nothing is ever created.
// On false the object, if one was made, stays in base (closed) for its error code.
bool OpenAreaToRead(Platform& os, std::unique_ptr<MessageBase>& base, std::string_view id);

// Closes the base and destroys it; false when base is null.
bool CloseArea(std::unique_ptr<MessageBase>& base);

// Destroys the object; false when base was already null.
bool DisposeArea(std::unique_ptr<MessageBase>& base);

// Replaces the maker of one format (nullptr restores the built-in one), so tests can stand a
// format of their own behind the factory.
using MsgBaseMaker = std::unique_ptr<MessageBase> (*)(Platform& os);
void SetMsgBaseMakerForTesting(BaseKind kind, MsgBaseMaker maker);

}  // namespace tovik
