#include "msgbase/areas.h"

#include "msgbase/jam_base.h"
#include "msgbase/msgdir_base.h"
#include "msgbase/squish_base.h"
#include "support/retry.h"

namespace tovik {

namespace {

// How long OpenOrCreateArea waits for a base that another program is making: a second, in
// twenty pauses, with one try before the first and after the last.
constexpr RetryPlan kPartialBaseWait{.wait_ms = 1000, .pause_ms = 50, .max_tries = 21};

AreaMaker g_test_makers[3] = {nullptr, nullptr, nullptr};

std::unique_ptr<MessageArea> MakeBase(Platform& os, BaseKind kind) {
  if (kind == BaseKind::kUnknown) return nullptr;
  if (AreaMaker maker = g_test_makers[static_cast<int>(kind)]) return maker(os);
  switch (kind) {
    case BaseKind::kMsgDir:
      return std::make_unique<MsgDirBase>(os);
    case BaseKind::kSquish:
      return std::make_unique<SquishBase>(os);
    case BaseKind::kJam:
      return std::make_unique<JamBase>(os);
    default:
      return nullptr;
  }
}

}  // namespace

AreaIdParts ParseAreaId(std::string_view id) {
  AreaIdParts parts;
  parts.Path = std::string(id);
  if (id.empty()) return parts;
  const BaseFormat* format = FormatOfIdLetter(id.front());
  if (format == nullptr) return parts;
  parts.Kind = format->Kind;
  parts.Path.erase(0, 1);
  return parts;
}

bool NewArea(Platform& os, std::unique_ptr<MessageArea>& base, std::string_view id) {
  base.reset();
  if (id.empty()) return false;
  base = MakeBase(os, ParseAreaId(id).Kind);
  return base != nullptr;
}

bool OpenOrCreateArea(Platform& os, std::unique_ptr<MessageArea>& base, std::string_view id) {
  if (!NewArea(os, base, id)) return false;
  const std::string path = ParseAreaId(id).Path;
  // Another program (or another of our runs) may be making the base right now: between its
  // first file and its last, the base looks partial. That lasts an instant, so a partial base
  // is looked at again for a short while; one that stays partial is damaged, or held.
  return Retry(os, kPartialBaseWait, [&] {
           if (base->Open(path)) return TryResult::kDone;
           // Files that are there but cannot be opened belong to a base that another program
           // holds or that is damaged: creating a new base would destroy its messages. Files
           // that hold nothing at all are what a power cut left of a base being made: made
           // afresh, under the lock, they are no loss.
           if (!base->Exists(path) || base->EmptyRemains(path)) {
             if (base->Create(path)) return TryResult::kDone;
             // A lost race to create it leaves the other creator's files, looked at as above;
             // when we waited for its lock, its base is whole by now.
             if (!base->Exists(path)) return TryResult::kFailed;
             if (base->Open(path)) return TryResult::kDone;
           }
           return TryResult::kAgain;
         }) == TryResult::kDone;
}

bool OpenAreaToRead(Platform& os, std::unique_ptr<MessageArea>& base, std::string_view id) {
  if (!NewArea(os, base, id)) return false;
  return base->OpenToRead(ParseAreaId(id).Path);
}

bool CloseArea(std::unique_ptr<MessageArea>& base) {
  if (base == nullptr) return false;
  base->Close();
  return DisposeArea(base);
}

bool DisposeArea(std::unique_ptr<MessageArea>& base) {
  if (base == nullptr) return false;
  base.reset();
  return true;
}

void SetAreaMakerForTesting(BaseKind kind, AreaMaker maker) {
  if (kind == BaseKind::kUnknown) return;
  g_test_makers[static_cast<int>(kind)] = maker;
}

}  // namespace tovik
