/* Loads the installed current engine by its path and prints its interface
 * version; exit status 0 when it is the installed header's. */
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <talvo/talvo.h>

int main(void) {
  void* engine = dlopen(TALVO_ENGINE_PATH, RTLD_NOW | RTLD_LOCAL);
  void* symbol = engine != NULL ? dlsym(engine, "GetDllVersion") : NULL;
  if (symbol == NULL) {
    fprintf(stderr, "%s: %s\n", TALVO_ENGINE_PATH, dlerror());
    return 1;
  }
  int32_t(TALVO_CALL * version)(void);
  memcpy(&version, &symbol, sizeof version); /* ISO C casts no object pointer to a function */
  const int32_t v = version();
  printf("%s: GetDllVersion %d\n", TALVO_ENGINE_PATH, (int)v);
  dlclose(engine);
  return v == TALVO_DLL_VERSION ? 0 : 1;
}
