// Built into vaplay only under ThreadSanitizer. libpulse is not instrumented:
// the synchronisation inside it (its mainloop thread, its lock-free free
// lists) is invisible, so its own memory looks raced. Only frames inside the
// PulseAudio libraries are silenced; a race in our code still shows.
extern "C" const char* __tsan_default_suppressions() {
  return "race:libpulse.so*\n"
         "race:libpulsecommon*\n";
}
