#pragma once

#include <cstdint>

// The program's registry, reached through functions shaped like the Win32
// registry API (ANSI forms: names and text in the system's 8-bit code page,
// UTF-8 here). Keys are "\" paths below three roots, case-insensitive and
// case-preserving; values keep their type and bytes exactly. Each root lives
// in one ".reg" file (see RegistryStore). Every function gives an outcome:
// ERROR_SUCCESS (0) or one of the ERROR_ codes below.
//
// Key paths: an empty path names the key itself, one trailing "\" is ignored,
// a leading "\" or an empty part in the middle is ERROR_BAD_PATHNAME, and a
// part longer than 255 bytes or holding a line break is ERROR_INVALID_PARAMETER.

using HKEY = std::uint32_t;

inline constexpr HKEY HKEY_CLASSES_ROOT = 0x80000000u;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

inline constexpr std::uint32_t REG_NONE = 0;
inline constexpr std::uint32_t REG_SZ = 1;
inline constexpr std::uint32_t REG_EXPAND_SZ = 2;
inline constexpr std::uint32_t REG_BINARY = 3;
inline constexpr std::uint32_t REG_DWORD = 4;
inline constexpr std::uint32_t REG_DWORD_BIG_ENDIAN = 5;
inline constexpr std::uint32_t REG_LINK = 6;
inline constexpr std::uint32_t REG_MULTI_SZ = 7;

inline constexpr std::uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr std::uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr std::uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr std::uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr std::uint32_t KEY_READ = 0x20019;
inline constexpr std::uint32_t KEY_WRITE = 0x20006;
inline constexpr std::uint32_t KEY_ALL_ACCESS = 0xF003F;

inline constexpr std::uint32_t REG_OPTION_NON_VOLATILE = 0;
inline constexpr std::uint32_t REG_CREATED_NEW_KEY = 1;
inline constexpr std::uint32_t REG_OPENED_EXISTING_KEY = 2;

inline constexpr std::int32_t ERROR_SUCCESS = 0;
inline constexpr std::int32_t ERROR_FILE_NOT_FOUND = 2;
inline constexpr std::int32_t ERROR_PATH_NOT_FOUND = 3;
inline constexpr std::int32_t ERROR_ACCESS_DENIED = 5;
inline constexpr std::int32_t ERROR_INVALID_HANDLE = 6;
inline constexpr std::int32_t ERROR_INVALID_DATA = 13;
inline constexpr std::int32_t ERROR_WRITE_FAULT = 29;
inline constexpr std::int32_t ERROR_INVALID_PARAMETER = 87;
inline constexpr std::int32_t ERROR_DISK_FULL = 112;
inline constexpr std::int32_t ERROR_BAD_PATHNAME = 161;
inline constexpr std::int32_t ERROR_MORE_DATA = 234;
inline constexpr std::int32_t ERROR_NO_MORE_ITEMS = 259;
inline constexpr std::int32_t ERROR_BADDB = 1009; // the root's file does not parse
inline constexpr std::int32_t ERROR_KEY_DELETED = 1018;

struct SECURITY_ATTRIBUTES {
    std::uint32_t nLength = 0;
    void* lpSecurityDescriptor = nullptr;
    std::int32_t bInheritHandle = 0;
};

// Opens an existing key; ERROR_FILE_NOT_FOUND when it does not exist. The
// access asked for is checked by the calls made with the handle.
std::int32_t RegOpenKeyExA(HKEY hKey, const char* lpSubKey, std::uint32_t ulOptions,
                           std::uint32_t samDesired, HKEY* phkResult);
// Opens a key, creating it and its missing parents first. The class text,
// options and security are accepted and not kept. The disposition, when
// asked for, says REG_CREATED_NEW_KEY or REG_OPENED_EXISTING_KEY.
std::int32_t RegCreateKeyExA(HKEY hKey, const char* lpSubKey, std::uint32_t Reserved,
                             const char* lpClass, std::uint32_t dwOptions, std::uint32_t samDesired,
                             const SECURITY_ATTRIBUTES* lpSecurityAttributes, HKEY* phkResult,
                             std::uint32_t* lpdwDisposition);
// Gives a value's type, size and data. Without a data buffer only type and
// size are given; with one too small, ERROR_MORE_DATA and the size needed.
std::int32_t RegQueryValueExA(HKEY hKey, const char* lpValueName, std::uint32_t* lpReserved,
                              std::uint32_t* lpType, unsigned char* lpData,
                              std::uint32_t* lpcbData);
// Stores cbData bytes as the value's data with the given type.
std::int32_t RegSetValueExA(HKEY hKey, const char* lpValueName, std::uint32_t Reserved,
                            std::uint32_t dwType, const unsigned char* lpData,
                            std::uint32_t cbData);
// The name of subkey dwIndex (from 0, in case-insensitive alphabetical
// order), zero-terminated; ERROR_MORE_DATA when the name and its terminator
// do not fit cchName bytes, ERROR_NO_MORE_ITEMS past the last subkey.
std::int32_t RegEnumKeyA(HKEY hKey, std::uint32_t dwIndex, char* lpName, std::uint32_t cchName);
// Deletes a subkey that has no subkeys of its own (ERROR_ACCESS_DENIED
// when it has some).
std::int32_t RegDeleteKeyA(HKEY hKey, const char* lpSubKey);
std::int32_t RegDeleteValueA(HKEY hKey, const char* lpValueName);
// Counts and longest sizes of a key's subkeys and values; names in bytes
// without the terminator. Any out-pointer may be null. Keys have no class
// text and no security descriptor here.
std::int32_t RegQueryInfoKeyA(HKEY hKey, char* lpClass, std::uint32_t* lpcchClass,
                              std::uint32_t* lpReserved, std::uint32_t* lpcSubKeys,
                              std::uint32_t* lpcbMaxSubKeyLen, std::uint32_t* lpcbMaxClassLen,
                              std::uint32_t* lpcValues, std::uint32_t* lpcbMaxValueNameLen,
                              std::uint32_t* lpcbMaxValueLen, std::uint32_t* lpcbSecurityDescriptor,
                              void* lpftLastWriteTime);
// The name (and optionally type and data) of value dwIndex, in the order the
// values were added; *lpcchValueName is the buffer size in, the name length
// out.
std::int32_t RegEnumValueA(HKEY hKey, std::uint32_t dwIndex, char* lpValueName,
                           std::uint32_t* lpcchValueName, std::uint32_t* lpReserved,
                           std::uint32_t* lpType, unsigned char* lpData, std::uint32_t* lpcbData);
std::int32_t RegCloseKey(HKEY hKey);

// Replaces every %NAME% by the variable NAME of the process environment
// (looked up exactly, then without regard to letter case); an unknown name
// stays as written. Gives the size of the result with its terminator: when
// nSize is smaller nothing is written; 0 for a null source.
std::uint32_t ExpandEnvironmentStringsA(const char* lpSrc, char* lpDst, std::uint32_t nSize);
