// The download manager's exit codes. 1, 9 and 156 are the ones the
// bootstrapper reads as network failures (no connection, proxy authentication
// refused, data broke off), so those three keep their meaning; the rest are
// this program's own, kept clear of the other codes the bootstrapper knows:
// it reads 8 as a rejected manifest and 106, 107 and 152 as network failures.
#pragma once

#include <array>
#include <string_view>
#include <utility>

namespace download_manager {

enum ExitCode : int {
  kExitSuccess = 0,
  kExitConnectFailed = 1,
  kExitUsage = 2,
  kExitUrlRefused = 3,
  kExitHttpStatus = 4,
  kExitChecksumMismatch = 5,
  kExitWriteFailed = 6,
  kExitTooLarge = 7,
  kExitProxyAuthFailed = 9,
  kExitTransferFailed = 10,
  kExitTlsFailed = 60,
  kExitReceiveFailed = 156,
};

// For the usage text: each code and what it means.
inline constexpr std::array<std::pair<ExitCode, std::string_view>, 12> kExitCodeMeanings{{
    {kExitSuccess, "the file is at TARGETFILE"},
    {kExitConnectFailed, "could not resolve or connect to the server (or the proxy)"},
    {kExitUsage, "wrong arguments"},
    {kExitUrlRefused, "URL refused: only https, or plain http to a loopback host"},
    {kExitHttpStatus, "the server answered with a status other than 200 or 203"},
    {kExitChecksumMismatch, "the file's SHA-256 differs from --fileChecksum"},
    {kExitWriteFailed, "the file could not be written"},
    {kExitTooLarge, "the file is larger than the download limit"},
    {kExitProxyAuthFailed, "proxy authentication failed (407)"},
    {kExitTransferFailed, "any other transfer failure"},
    {kExitTlsFailed, "TLS handshake or certificate verification failed"},
    {kExitReceiveFailed, "receiving data failed (broken off, truncated or out of time)"},
}};

}  // namespace download_manager
