// The bootstrapper's shared vocabulary: analytics error codes with their
// texts, status names, and the tables between enumerations and names. All are
// compile-time constants, so they are complete before the program's entry runs.
#pragma once

#include <string_view>

#include "core/constant_table.h"

// Analytics error codes and their texts. A failure is recorded as one code with
// one of its texts; a detail, when there is one, follows the text after ": ".
inline constexpr char BS_ERROR_100[] = "BS_ERROR_100";
inline constexpr char BS_ERROR_100_LOAD_UI_STRINGS[] = "failed to load UI strings";
inline constexpr char BS_ERROR_102[] = "BS_ERROR_102";
inline constexpr char BS_ERROR_102_EXCEPTION_DURING_UI[] = "exception throw during UI";
inline constexpr char BS_ERROR_103[] = "BS_ERROR_103";
inline constexpr char BS_ERROR_103_STRING_XML_BAD_ELEMENT[] = "string xml bad element";
inline constexpr char BS_ERROR_103_STRING_XML_PATH_MISSING[] = "string xml path does not exist";
inline constexpr char BS_ERROR_103_STRING_XML_OPEN[] = "failed to open string xml";
inline constexpr char BS_ERROR_201[] = "BS_ERROR_201";
inline constexpr char BS_ERROR_201_PROXY_AUTHENTICATION[] = "proxy authentication failed";
inline constexpr char BS_ERROR_202[] = "BS_ERROR_202";
inline constexpr char BS_ERROR_202_NETWORK_CONNECTION[] = "network connection failure";
inline constexpr char BS_ERROR_203[] = "BS_ERROR_203";
inline constexpr char BS_ERROR_203_USER_CANCELLED[] = "user cancelled installation";
inline constexpr char BS_ERROR_204[] = "BS_ERROR_204";
inline constexpr char BS_ERROR_204_RECEIVING_NETWORK_DATA[] = "Failure with receiving network data";
inline constexpr char BS_ERROR_303[] = "BS_ERROR_303";
inline constexpr char BS_ERROR_303_READ_UPDATE_XML[] = "failed to read update xml";
inline constexpr char BS_ERROR_305[] = "BS_ERROR_305";
inline constexpr char BS_ERROR_305_DOWNLOAD_DAT_FILE[] = "failed to download .dat file";
inline constexpr char BS_ERROR_307[] = "BS_ERROR_307";
inline constexpr char BS_ERROR_307_MANIFEST_PATH_MISSING[] = "manifest xml path does not exist";
inline constexpr char BS_ERROR_307_MANIFEST_PATH_EMPTY[] = "manifest xml path is empty";
inline constexpr char BS_ERROR_307_MANIFEST_DOWNLOAD[] = "failed to download manifest xml";
inline constexpr char BS_ERROR_307_MANIFEST_SIGNATURE[] = "failed to get signature for manifest xml";
inline constexpr char BS_ERROR_307_MANIFEST_OPEN[] = "failed to open manifest xml";
inline constexpr char BS_ERROR_307_MANIFEST_READ[] = "failed to read manifest xml";
inline constexpr char BS_ERROR_307_MANIFEST_UNZIP[] = "failed to unzip manifest xml";
inline constexpr char BS_ERROR_307_MANIFEST_VALIDATE[] = "KWZ failed to validate manifest xml";
inline constexpr char BS_ERROR_308[] = "BS_ERROR_308";
inline constexpr char BS_ERROR_308_BOOTSTRAP_JSON_MISSING[] = "bootstrap json does not exist";
inline constexpr char BS_ERROR_308_BOOTSTRAP_JSON_PARSE[] = "failed to parse bootstrap json";
inline constexpr char BS_ERROR_308_BOOTSTRAP_JSON_SIGNATURE[] = "signature check for bootstrap json failed";
inline constexpr char BS_ERROR_308_INVALID_ENVIRONMENT[] = "invalid environment in bootstrap json";
inline constexpr char BS_ERROR_308_INVALID_HIDE_EULA[] = "invalid hideEula in bootstrap json";
inline constexpr char BS_ERROR_308_INVALID_STATIC_VERSION[] =
    "invalid or unknown static TARN version in bootstrap json";
inline constexpr char BS_ERROR_308_INVALID_TARNVER_PATH[] = "invalid tarnver xml path in bootstrap json";
inline constexpr char BS_ERROR_308_INVALID_UPI2[] = "invalid UPI2 in bootstrap json";
inline constexpr char BS_ERROR_311[] = "BS_ERROR_311";
inline constexpr char BS_ERROR_311_TARNVER_BAD_ELEMENT[] = "tarnver bad element";
inline constexpr char BS_ERROR_311_TARNVER_PATH_MISSING[] = "tarnver xml path does not exist";
inline constexpr char BS_ERROR_311_TARNVER_READ[] = "failed to read tarnver xml";
inline constexpr char BS_ERROR_311_TARNVER_INVALID_VERSION[] = "tarnver invalid version string";
inline constexpr char BS_ERROR_311_READ_REGISTRY[] = "failed to read registry";
inline constexpr char BS_ERROR_316[] = "BS_ERROR_316";
inline constexpr char BS_ERROR_316_INVALID_STATIC_VERSION[] = "invalid static tarn version string";
inline constexpr char BS_ERROR_317[] = "BS_ERROR_317";
inline constexpr char BS_ERROR_317_INVALID_ONLINE_VERSION[] = "invalid online tarn version string";
inline constexpr char BS_ERROR_318[] = "BS_ERROR_318";
inline constexpr char BS_ERROR_318_LATEST_COMPONENT_API[] = "failed to call latest component API";
inline constexpr char BS_ERROR_319[] = "BS_ERROR_319";
inline constexpr char BS_ERROR_319_PLATFORM_FILE_BAD_ELEMENT[] = "PlatformFileElement bad element";
inline constexpr char BS_ERROR_319_PLATFORM_FILE_NO_ELEMENT[] = "PlatformFileElement no element";
inline constexpr char BS_ERROR_502[] = "BS_ERROR_502";
inline constexpr char BS_ERROR_502_DOWNLOAD_TARN_INSTALLER[] = "failed to download TARN installer";
inline constexpr char BS_ERROR_701[] = "BS_ERROR_701";
inline constexpr char BS_ERROR_701_RUN_KWZ[] = "failed to run KWZ";
inline constexpr char BS_ERROR_703[] = "BS_ERROR_703";
inline constexpr char BS_ERROR_703_FILE_SIGNATURE[] = "failed to validate the signature of file";
inline constexpr char BS_ERROR_704[] = "BS_ERROR_704";
inline constexpr char BS_ERROR_704_CRYPTO_EXCEPTION[] = "CryptoPP exception";
inline constexpr char BS_ERROR_705[] = "BS_ERROR_705";
inline constexpr char BS_ERROR_705_APPLICATION_SIGNATURE[] = "application signature check failed";
inline constexpr char BS_ERROR_706[] = "BS_ERROR_706";
inline constexpr char BS_ERROR_706_ARGUMENT_LIST_TOO_BIG[] = "argument list too big";
inline constexpr char BS_ERROR_706_BAD_ADDRESS[] = "bad address";
inline constexpr char BS_ERROR_706_EXECUTABLE_NOT_FOUND[] = "process executable not be found";
inline constexpr char BS_ERROR_706_EXECUTABLE_FORMAT[] = "process executable not in a recognized format";
inline constexpr char BS_ERROR_706_OUT_OF_MEMORY[] = "invalid or insufficient memory available";
inline constexpr char BS_ERROR_706_NOT_PERMITTED[] = "operation not permitted";
inline constexpr char BS_ERROR_706_UNMAPPED_ERROR[] = "unmapped error";
inline constexpr char BS_ERROR_706_LAUNCH_FAILED[] = "process failed to launch";
inline constexpr char BS_ERROR_706_NON_ZERO_EXIT[] = "process completed with non-zero exit code";
inline constexpr char BS_ERROR_801[] = "BS_ERROR_801";
inline constexpr char BS_ERROR_801_RESOLVE_KWZ_VERSION[] = "could not resolve version of KWZ to execute";
inline constexpr char BS_ERROR_901[] = "BS_ERROR_901";
inline constexpr char BS_ERROR_901_TMP_NOEXEC[] = "/tmp has noexec permission";

// Status codes of the utility library.
enum KwzStatus : int {
  KWZ_STATUS_SUCCESS = 0,
  KWZ_STATUS_FAILED = 2,
  KWZ_STATUS_BAD_ARGS = 4,
  KWZ_STATUS_FILE_NOT_FOUND = 5,
  KWZ_STATUS_INVALID_SCHEMA = 7,
  KWZ_STATUS_INVALID_DIGITAL_SIGNATURE = 15,
  KWZ_STATUS_PATH_IS_DIRECTORY = 23,
  KWZ_STATUS_USER_CANCELLED = 27,
  KWZ_STATUS_JSON_KEY_NOT_FOUND = 200,
  KWZ_STATUS_JSON_CONVERSION_ERROR = 201,
  KWZ_STATUS_JSON_PARSE_ERROR = 202,
  KWZ_STATUS_INVALID_FILE_PATH = 450,
  KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER = 451,
  KWZ_STATUS_PATH_ALREADY_EXISTS = 452,
  KWZ_STATUS_FILE_OPEN_FAILED = 454,
  KWZ_STATUS_FAILED_TO_RETRIEVE_TARGET_PATH = 650,
  KWZ_STATUS_OS_VERSION_NOT_SUPPORTED = 750,
  KWZ_STATUS_OS_VERSION_IS_LOWER = 751,
};

// The names of the status codes. Codes missing here are
// shown as their decimal number by the name-or-code lookup.
inline constexpr Norvane::ConstantTable<int, std::string_view, 18> StatusNameTable{{{
    {KWZ_STATUS_SUCCESS, "KWZ_STATUS_SUCCESS"},
    {KWZ_STATUS_FAILED, "KWZ_STATUS_FAILED"},
    {KWZ_STATUS_BAD_ARGS, "KWZ_STATUS_BAD_ARGS"},
    {KWZ_STATUS_FILE_NOT_FOUND, "KWZ_STATUS_FILE_NOT_FOUND"},
    {KWZ_STATUS_INVALID_SCHEMA, "KWZ_STATUS_INVALID_SCHEMA"},
    {KWZ_STATUS_INVALID_DIGITAL_SIGNATURE, "KWZ_STATUS_INVALID_DIGITAL_SIGNATURE"},
    {KWZ_STATUS_PATH_IS_DIRECTORY, "KWZ_STATUS_PATH_IS_DIRECTORY"},
    {KWZ_STATUS_USER_CANCELLED, "KWZ_STATUS_USER_CANCELLED"},
    {KWZ_STATUS_JSON_KEY_NOT_FOUND, "KWZ_STATUS_JSON_KEY_NOT_FOUND"},
    {KWZ_STATUS_JSON_CONVERSION_ERROR, "KWZ_STATUS_JSON_CONVERSION_ERROR"},
    {KWZ_STATUS_JSON_PARSE_ERROR, "KWZ_STATUS_JSON_PARSE_ERROR"},
    {KWZ_STATUS_INVALID_FILE_PATH, "KWZ_STATUS_INVALID_FILE_PATH"},
    {KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER, "KWZ_STATUS_CAN_NOT_CREATE_FILE_OR_FOLDER"},
    {KWZ_STATUS_PATH_ALREADY_EXISTS, "KWZ_STATUS_PATH_ALREADY_EXISTS"},
    {KWZ_STATUS_FILE_OPEN_FAILED, "KWZ_STATUS_FILE_OPEN_FAILED"},
    {KWZ_STATUS_FAILED_TO_RETRIEVE_TARGET_PATH, "KWZ_STATUS_FAILED_TO_RETRIEVE_TARGET_PATH"},
    {KWZ_STATUS_OS_VERSION_NOT_SUPPORTED, "KWZ_STATUS_OS_VERSION_NOT_SUPPORTED"},
    {KWZ_STATUS_OS_VERSION_IS_LOWER, "KWZ_STATUS_OS_VERSION_IS_LOWER"},
}}};

// Where the installer engine runs from.
inline constexpr Norvane::ConstantTable<int, std::string_view, 4> InstallSourceNames{{{
    {0, "Unknown"},
    {1, "Installed TARN"},
    {2, "Media"},
    {3, "Online"},
}}};

// The install source that follows from the package source the update manager chose.
inline constexpr Norvane::ConstantTable<int, int, 4> InstallSourceByPackageSource{{{
    {0, 1},  // MACHINE: the installed engine
    {1, 2},  // MEDIA
    {2, 3},  // SERVER: online
    {3, 0},
}}};

inline constexpr Norvane::ConstantTable<int, std::string_view, 3> OSTypeNames{{{
    {0, "OSTYPE_WIN64"},
    {1, "OSTYPE_MAC"},
    {2, "OSTYPE_LIN"},
}}};

inline constexpr Norvane::ConstantTable<int, std::string_view, 2> ArchTypeNames{{{
    {0, "ARCHTYPE_X86_64"},
    {1, "ARCHTYPE_ARM64"},
}}};

// The download tool's exit codes that mean the network failed, with the line
// logged at error level and the analytics record of each.
struct DownloadToolNetworkFailure {
  const char* logMessage;
  const char* code;
  const char* text;
};
inline constexpr DownloadToolNetworkFailure kDownloadToolConnectionFailure{
    "BS_ERROR_202 - Network connection failure.", BS_ERROR_202, BS_ERROR_202_NETWORK_CONNECTION};
inline constexpr Norvane::ConstantTable<int, DownloadToolNetworkFailure, 6> DownloadToolNetworkFailures{{{
    {1, kDownloadToolConnectionFailure},
    {9, {"BS_ERROR_201 - Proxy authentication failed.", BS_ERROR_201, BS_ERROR_201_PROXY_AUTHENTICATION}},
    {106, kDownloadToolConnectionFailure},
    {107, kDownloadToolConnectionFailure},
    {152, kDownloadToolConnectionFailure},
    {156, {"BS_ERROR_204 - Failure with receiving network data.", BS_ERROR_204, BS_ERROR_204_RECEIVING_NETWORK_DATA}},
}}};

// Level names of a log configuration (exact, case-sensitive) to LogLevelFlag values.
inline constexpr Norvane::ConstantTable<std::string_view, int, 10> LogLevelNames{{{
    {"Debug", 16},
    {"DebugDev", 64},
    {"Error", 2},
    {"Fatal", 1},
    {"Info", 8},
    {"Off", 0},
    {"Perf", 256},
    {"Test", 128},
    {"Trace", 32},
    {"Warn", 4},
}}};

// The tables below belong to the shared vocabulary of the installer family;
// nothing in Setup reads them, but the packages it installs name the same kinds.
inline constexpr Norvane::ConstantTable<int, std::wstring_view, 4> InstallActionPhaseNames{{{
    {0, L"PreInstall"},
    {1, L"PostInstall"},
    {2, L"PreUninstall"},
    {3, L"PostUninstall"},
}}};

inline constexpr Norvane::ConstantTable<std::string_view, int, 6> ManifestKindNumbers{{{
    {"Application", 2},
    {"ApplicationExtension", 4},
    {"Bundle", 0},
    {"BundleExtension", 3},
    {"Package", 1},
    {"PackageExtension", 5},
}}};

inline constexpr Norvane::ConstantTable<int, std::string_view, 4> PackageKindNames{{{
    {0, "TARN"},
    {1, "PORTICO"},
    {2, "UIFRAMEWORK"},
    {3, "MONOLITHIC"},
}}};

// Every key of this table maps to the same value; keys 4 and below 3 have no entry.
inline constexpr Norvane::ConstantTable<int, float, 8> FloatValueByKey{{{
    {3, 3.0F},
    {5, 3.0F},
    {6, 3.0F},
    {7, 3.0F},
    {8, 3.0F},
    {9, 3.0F},
    {10, 3.0F},
    {11, 3.0F},
}}};

// The build map lies below the file service's address (a deployment setting).
inline constexpr wchar_t BuildMapPath[] = L"/utility/tarn/";
inline constexpr wchar_t BuildMapFileName[] = L"buildmap.xml";

// Files with these extensions are colour profiles to the file-version readers.
inline constexpr std::string_view ColorProfileExtensions[] = {".csf", ".icc", ".icm", ".pf"};

// The folder beside the executable that holds the engine package and the descriptor.
inline constexpr wchar_t TarnFolderName[] = L"TARN";
inline constexpr wchar_t BootstrapJsonFileName[] = L"bootstrap.json";

// The folder below the system temporary folder in which downloads are prepared.
inline constexpr wchar_t DownloadDestFolderName[] = L"tarn_download_dest";
