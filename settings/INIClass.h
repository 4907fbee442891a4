#pragma once
// INIClass: the tool's only way into an INI file, and the loader of the settings file.

#include <cstdint>
#include <optional>
#include <string>

namespace tavrin {

// The settings file: its name, and its path in the application folder, as the loader, the
// save and the runs all use it.
inline constexpr char kSettingsFileName[] = "backup.ini";
std::string SettingsFilePath();

class INIClass {
 public:
  // Settings values of backup.ini, filled by ReadINI.
  std::string History;
  std::string LocationBackup;
  std::string Database;
  std::string split;
  std::string TavrinFilename;
  // The INI file that ReadKey, WriteKey, SectionNames and SectionKeys work on.
  std::string FileName;

  // The section names of the file, one NUL between two names; the error text on failure.
  std::string SectionNames();
  // The key names of a section, each followed by one blank; the error text on failure.
  std::string SectionKeys(const std::string& SectionName);
  // The value of a key, the missing-key text when it is missing, the error text on failure.
  std::string ReadKey(const std::string& SectionName, const std::string& KeyName);
  // Non-zero when the value was written, 0 when not.
  std::int16_t WriteKey(const std::string& SectionName, const std::string& KeyName,
                        const std::string& KeyValue);
  // The application folder ending in exactly one separator.
  std::string GetMyPath();
  // Loads the five settings values from backup.ini in the application folder, or reports the
  // missing file in a message box.
  void ReadINI();

 private:
  // The field with number `index` (from 1) of `text` cut at any character of `delimiters`;
  // an absent text is std::nullopt.
  static std::string GetToken(const std::optional<std::string>& text, std::int16_t index,
                              const std::string& delimiters);
  static std::int16_t CountTokens(const std::optional<std::string>& text,
                                  const std::string& delimiters);
  static bool IniFileExists(const std::string& path);

  friend class INIClassTestAccess;
};

// Whether a text that ReadKey gave is a value of the file: not the text that stands for a
// missing key, nor the error text of a failed read.
bool IsSettingValue(const std::string& read);

}  // namespace tavrin
