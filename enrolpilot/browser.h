// The default web browser: which one it is, its version, whether it is set to use a proxy server
// (the local responder on 127.0.0.1 would not be reached through one) and its program path. Each
// answer is read fresh from the registry, the program's version record or the profile file.
#pragma once

#include <string>
#include <utility>

#include "zk_object.h"

enum BrowserChoice { NetscapeEarly = 0, NetscapeLate = 1, InternetExplorer = 2, NoBrowser = 4 };

BrowserChoice ChooseBrowser();
bool IsIEDefaultBrowser();
bool IsNetscapeEarlyDefault();
bool IsNetscapeLateDefault();

// The program path of an open command: a leading double quote is dropped and the text cut at the
// next one; otherwise the text is cut at the first blank. May throw std::bad_alloc; the adapters
// catch it.
std::string ProgramPathOfCommand(const char* pszCommand);

class cBrowser : public cZK_Object {
public:
  ~cBrowser() override;
  virtual bool UsesProxy() = 0;
  // The program path into buffer (length counts the terminator); buffer is terminated on every
  // path, empty on failure.
  virtual bool GetExePath(char* buffer, int length) = 0;
  virtual bool IsSupported();
  // (major, minor); (0, 0) when it cannot be found.
  virtual std::pair<int, int> GetVersion() = 0;
};

class cIEBrowser : public cBrowser {
public:
  ~cIEBrowser() override;
  bool UsesProxy() override;
  bool GetExePath(char* buffer, int length) override;
  std::pair<int, int> GetVersion() override;
};

class cNetscapeBrowser : public cBrowser {
public:
  ~cNetscapeBrowser() override;
  // True when the whole path fitted; a cut path is left in buffer with false.
  bool GetExePath(char* buffer, int length) override;
  std::pair<int, int> GetVersion() override;
};

// Before version 4: the proxy setting lives in the registry.
class cNetscapeEarlyBrowser : public cNetscapeBrowser {
public:
  ~cNetscapeEarlyBrowser() override;
  bool UsesProxy() override;
};

// Version 4 or later: the proxy setting lives in the current user's prefs.js.
class cNetscapeLateBrowser : public cNetscapeBrowser {
public:
  ~cNetscapeLateBrowser() override;
  bool UsesProxy() override;
  // The current user's prefs.js, or "" (also when the path would not fit MAX_PATH or memory runs
  // out).
  std::string GetPrefsFilePath();

private:
  std::string m_BuildPrefsFilePath();
};
