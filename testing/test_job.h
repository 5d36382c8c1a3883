// The posting job that the tests and benchmarks of the poster post with: an echomail area of
// the given format and path, our sysop writing to a remote one.
#pragma once

#include <string>

#include "poster/poster.h"

namespace tovik::testing {

inline void SetUpTestJob(Poster& poster, const std::string& base_type, const std::string& base_path,
                         const std::string& file_name, const std::string& area_tag = "MYAREA") {
  poster.Init();
  poster.SetDefaults();
  PostJob& job = *poster.Job;
  job.AreaTag = area_tag;
  job.AreaKind = 'E';
  job.BaseType = base_type;
  job.BasePath = base_path;
  job.FromName = "Vasily Pupkin";
  job.ToName = "Ivan Petrov";
  job.Subject = "About our chat";
  TextToAddress("2:5020/9999", job.FromAddr);
  TextToAddress("2:5020/1", job.ToAddr);
  job.FileName = file_name;
}

}  // namespace tovik::testing
