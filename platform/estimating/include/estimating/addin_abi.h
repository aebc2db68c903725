/* The binary contract between the add-in library and an add-in: a shared
 * library listed in the installation's manifest (estimating/addins.h) that
 * exports the entry points below with C linkage. Plain C, so an add-in needs
 * nothing of ours to build.
 *
 * norvane_addin_execute (required): the add-in's menu command. Runs on the
 * UI thread; the host table stays valid for as long as the library is
 * loaded, so the add-in may keep it and hand it to threads of its own. Its
 * result is the add-in's own and is not interpreted.
 *
 * norvane_addin_unload (optional): called on the UI thread just before the
 * library is unloaded. Threads the add-in started must have ended when it
 * returns: their code is about to go away. A thread blocked in a host call
 * is released at once, because the shell withdraws its interface before it
 * unloads add-ins; host calls then answer 0 without waiting.
 *
 * Host calls may come from any thread. Each answers 0 while the shell offers
 * no interface. */
#ifndef NORVANE_ESTIMATING_ADDIN_ABI_H
#define NORVANE_ESTIMATING_ADDIN_ABI_H

#ifdef __cplusplus
extern "C" {
#endif

#define NORVANE_ADDIN_HOST_VERSION 1u

typedef struct NorvaneAddinHost {
  unsigned version; /* NORVANE_ADDIN_HOST_VERSION */
  /* 1 when the main window exists and is enabled, else 0. */
  int (*is_app_enabled)(void);
  /* Enables the main window when `flag` is non-zero, else disables it;
   * 1, or 0 without a window. */
  int (*enable_app)(int flag);
  /* The application's signature check of the file at `utf8_path`: 1 when it
   * carries a signature the deployment trusts, else 0. */
  int (*check_signature)(const char* utf8_path);
} NorvaneAddinHost;

typedef int (*NorvaneAddinExecute)(const NorvaneAddinHost* host);
typedef void (*NorvaneAddinUnload)(void);

#define NORVANE_ADDIN_EXECUTE_SYMBOL "norvane_addin_execute"
#define NORVANE_ADDIN_UNLOAD_SYMBOL "norvane_addin_unload"

#ifdef __cplusplus
}
#endif

#endif
