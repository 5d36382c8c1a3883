#include "poster/poster.h"

namespace tovik {

// Placeholder bodies; the job keys and the area lookup come with the posting engine.
void Poster::Init() { Job = std::make_unique<PostJob>(); }
void Poster::SetDefaults() {
  if (!Job) Job = std::make_unique<PostJob>();
  Job->Active = true;
}
void Poster::ReadJobKey(std::string_view) {}
void Poster::ResolveArea() {}

}  // namespace tovik
