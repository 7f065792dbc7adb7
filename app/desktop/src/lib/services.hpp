#pragma once
// Where the program's outside services are: the addresses built into the
// program. Only a test build of the program changes them (a stand-in's
// address and a certificate to trust); the program itself reads no override.
#include <string>

#include "lib/build_settings.hpp"

namespace lumiko {

struct OutsideServices {
  std::string gdtf_share_url = build_settings::kGdtfShareUrl;
  std::string service_url = build_settings::kServiceUrl;
  std::string ca_file;  // certificates to trust instead of the system's; empty for the system's
};

}  // namespace lumiko
