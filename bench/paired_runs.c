/* Whole-program runs timed in pairs: every program of the set runs once per
 * round, one after the other, so that what the machine does meanwhile falls
 * on all of them alike; a ratio is taken within each round and the median
 * of those ratios reported.
 *
 *   paired_runs [--seed N] [--times FILE] ROUNDS WARMUP NAME DIR PROGRAM [NAME DIR PROGRAM ...]
 *
 * Each run starts in DIR with standard output on /dev/null, after
 * `sh DIR/restore.sh` (not timed) has put its files back. The order of the
 * programs is shuffled anew every round (Fisher-Yates, from a seed given or
 * taken from the clock, and printed), so no program always follows the
 * same one: what a run leaves behind (a cold cache, a flush the kernel
 * still owes) falls on every program alike. WARMUP rounds come first and
 * are not counted. A program that exits with anything but 0 stops the
 * benchmark.
 *
 * Output: a line "seed N", then one line per program, the first one the
 * reference:
 *   NAME median_ms p25_ms p75_ms ratio_median ratio_p25 ratio_p75
 * where the ratios are those of NAME's run to the reference's run of the
 * same round (1 for the reference itself); p25 to p75 is the middle half.
 * With --times, FILE gets one line per counted round: the times in ms of
 * the programs in the order given, for ratios between any two of them. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

typedef struct {
  const char *name, *dir, *program;
  double *ms;
} Entry;

static double Now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec * 1e3 + (double)t.tv_nsec / 1e6;
}

static int Compare(const void *a, const void *b) {
  double x = *(const double *)a, y = *(const double *)b;
  return (x > y) - (x < y);
}

/* Runs `argv` in `dir` and waits; returns its wait status. */
static int Run(const char *dir, char *const argv[], int quiet) {
  pid_t pid = fork();
  if (pid < 0) {
    perror("paired_runs: fork");
    exit(1);
  }
  if (pid == 0) {
    if (chdir(dir) != 0) _exit(126);
    if (quiet) {
      int null = open("/dev/null", O_WRONLY);
      if (null < 0 || dup2(null, 1) < 0) _exit(126);
    }
    execv(argv[0], argv);
    _exit(127);
  }
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
  }
  return status;
}

static double Quantile(double *sorted, int n, double q) { return sorted[(int)(q * (n - 1) + 0.5)]; }

/* splitmix64: a small generator whose whole state is the seed. */
static unsigned long long NextRandom(unsigned long long *state) {
  unsigned long long z = (*state += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

static void Shuffle(int *order, int count, unsigned long long *state) {
  for (int i = count - 1; i > 0; --i) {
    int j = (int)(NextRandom(state) % (unsigned long long)(i + 1));
    int t = order[i];
    order[i] = order[j];
    order[j] = t;
  }
}

int main(int argc, char **argv) {
  struct timespec clock_now;
  clock_gettime(CLOCK_REALTIME, &clock_now);
  unsigned long long seed = (unsigned long long)clock_now.tv_sec * 1000003ull ^
                            (unsigned long long)clock_now.tv_nsec;
  const char *times_name = NULL;
  while (argc > 2 && (strcmp(argv[1], "--seed") == 0 || strcmp(argv[1], "--times") == 0)) {
    if (strcmp(argv[1], "--seed") == 0) {
      seed = strtoull(argv[2], NULL, 10);
    } else {
      times_name = argv[2];
    }
    argv += 2;
    argc -= 2;
  }
  if (argc < 6 || (argc - 3) % 3 != 0) {
    fprintf(stderr,
            "usage: paired_runs [--seed N] [--times FILE] ROUNDS WARMUP NAME DIR PROGRAM "
            "[NAME DIR PROGRAM ...]\n");
    return 2;
  }
  const int rounds = atoi(argv[1]), warmup = atoi(argv[2]), count = (argc - 3) / 3;
  if (rounds < 1 || warmup < 0) {
    fprintf(stderr, "paired_runs: ROUNDS must be at least 1, WARMUP at least 0\n");
    return 2;
  }
  Entry *entries = calloc((size_t)count, sizeof *entries);
  for (int i = 0; i < count; ++i) {
    entries[i] = (Entry){argv[3 + 3 * i], argv[4 + 3 * i], argv[5 + 3 * i],
                         calloc((size_t)rounds, sizeof(double))};
  }
  printf("seed %llu\n", seed);
  fflush(stdout);
  unsigned long long state = seed;
  int *order = calloc((size_t)count, sizeof *order);
  for (int i = 0; i < count; ++i) order[i] = i;
  for (int r = 0; r < warmup + rounds; ++r) {
    Shuffle(order, count, &state);
    for (int k = 0; k < count; ++k) {
      Entry *e = &entries[order[k]];
      char restore[4096];
      snprintf(restore, sizeof restore, "%s/restore.sh", e->dir);
      char *restore_argv[] = {"/bin/sh", restore, NULL};
      if (Run(e->dir, restore_argv, 0) != 0) {
        fprintf(stderr, "paired_runs: %s failed\n", restore);
        return 1;
      }
      char *run_argv[] = {(char *)e->program, NULL};
      double start = Now();
      int status = Run(e->dir, run_argv, 1);
      double took = Now() - start;
      if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        fprintf(stderr, "paired_runs: %s in %s ended with status %d\n", e->program, e->dir, status);
        return 1;
      }
      if (r >= warmup) e->ms[r - warmup] = took;
    }
  }
  if (times_name != NULL) {
    FILE *times = fopen(times_name, "w");
    if (times == NULL) {
      perror(times_name);
      return 1;
    }
    for (int r = 0; r < rounds; ++r) {
      for (int i = 0; i < count; ++i) fprintf(times, i == 0 ? "%.4f" : " %.4f", entries[i].ms[r]);
      fputc('\n', times);
    }
    fclose(times);
  }
  /* The ratios first: each round's times are still in their rounds. */
  double **ratios = calloc((size_t)count, sizeof *ratios);
  for (int i = 0; i < count; ++i) {
    ratios[i] = calloc((size_t)rounds, sizeof(double));
    for (int r = 0; r < rounds; ++r) ratios[i][r] = entries[i].ms[r] / entries[0].ms[r];
  }
  for (int i = 0; i < count; ++i) {
    qsort(ratios[i], (size_t)rounds, sizeof(double), Compare);
    qsort(entries[i].ms, (size_t)rounds, sizeof(double), Compare);
    printf("%s %.3f %.3f %.3f %.3f %.3f %.3f\n", entries[i].name, Quantile(entries[i].ms, rounds, 0.5),
           Quantile(entries[i].ms, rounds, 0.25), Quantile(entries[i].ms, rounds, 0.75),
           Quantile(ratios[i], rounds, 0.5), Quantile(ratios[i], rounds, 0.25),
           Quantile(ratios[i], rounds, 0.75));
  }
  return 0;
}
