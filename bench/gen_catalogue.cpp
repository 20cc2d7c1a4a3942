// Seeded generator of large message catalogues for the benchmark.
//
//   catforge_bench_gen N SEED DIR
//
// writes DIR/messages.gls (N messages numbered 1..N, compiling without a
// single diagnostic), and the same N texts for the peer tools:
// DIR/messages.msg (a message catalogue source, set 1, message n) and
// DIR/messages.po (a PO file, msgid "n"). The same N and SEED always give
// the same bytes.
//
// What keeps the catalogue clean: numbers run 1..N without a gap (any gap
// draws the out-of-order diagnostic); lines stay within 132 columns; the raw
// text of a message (blank, quotes, doubled apostrophes) stays within 256
// characters and its decoded text within 253; at most 9 integer and 5
// floating keys, so that every demonstration value also fits the 300
// characters of the parameter buffer and the listing shows no unfilled key;
// no '&' (which could complete an end marker), no '%' outside keys and
// line-break markers (which could fool the key counters).
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

// splitmix64: small, fast and the same on every platform.
struct seeded_rng {
  std::uint64_t state;
  std::uint64_t next() {
    std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
  }
  // Uniform in lo..hi (inclusive); the modulo bias is irrelevant here.
  int between(int lo, int hi) {
    return lo + static_cast<int>(next() % static_cast<std::uint64_t>(hi - lo + 1));
  }
  bool chance(int percent) { return between(1, 100) <= percent; }
  template <typename T, std::size_t n>
  const T& pick(const std::array<T, n>& a) {
    return a[static_cast<std::size_t>(between(0, static_cast<int>(n) - 1))];
  }
};

constexpr std::array<std::string_view, 96> words{
    "the",        "matrix",     "order",       "must",       "be",       "positive",  "while",
    "is",         "given",      "of",          "and",        "a",        "value",     "argument",
    "array",      "dimension",  "leading",     "at",         "least",    "number",    "rows",
    "columns",    "vector",     "length",      "singular",   "pivot",    "zero",      "iteration",
    "stopped",    "after",      "steps",       "because",    "residual", "norm",      "did",
    "not",        "fall",       "below",       "tolerance",  "factor",   "over",      "last",
    "check",      "scaling",    "variables",   "supply",     "better",   "starting",  "point",
    "or",         "raise",      "workspace",   "too",        "small",    "for",       "problem",
    "size",       "requested",  "index",       "lies",       "outside",  "range",     "to",
    "transform",  "prime",      "factors",     "are",        "fastest",  "estimated", "condition",
    "reciprocal", "precision",  "working",     "refinement", "converge", "in",        "band",
    "widths",     "satisfy",    "entries",     "lower",      "upper",    "triangle",  "symmetric",
    "definite",   "eigenvalue", "convergence", "failed",     "interval", "endpoints", "function",
    "derivative", "boundary",   "conditions",  "quadrature", "nodes"};

// Words with an apostrophe, doubled in the catalogue.
constexpr std::array<std::string_view, 8> quoted_words{
    "isn't", "can't", "Newton's", "user's", "doesn't", "routine's", "won't", "matrix's"};

constexpr std::array<std::string_view, 24> int_names{
    "N",    "LDA",   "NRHS", "ITMAX", "NCOL", "NROW",  "LDB",  "KL",
    "KU",   "IPATH", "NOUT", "MAXIT", "IDO",  "NSTEP", "NCA",  "NRA",
    "LDFJ", "MAXFN", "NZ",   "IRULE", "NINT", "NDEG",  "NOBS", "NVAR"};
constexpr std::array<std::string_view, 16> real_names{
    "TOL",   "EPS",   "RNORM", "XGUESS", "ERRABS", "ERRREL", "STEP", "FNORM",
    "ALPHA", "SCALE", "DELTA", "BOUND",  "XLB",    "XUB",    "GTOL", "COND"};
constexpr std::array<std::string_view, 12> hints{
    "Check the scaling of the variables.",
    "Lengths whose prime factors are small are the fastest.",
    "Use a value between 1 and 100.",
    "Raise the limit or supply a better starting point.",
    "The results may be inaccurate.",
    "The matrix is treated as singular.",
    "See the description of the argument.",
    "Reduce the tolerance.",
    "Increase the workspace.",
    "Only the first part of the output is valid.",
    "The computation goes on with the default.",
    "No output is produced."};

constexpr std::size_t decoded_limit = 253;  // decoded text, so that v <= 256
constexpr std::size_t raw_limit = 256;      // blank, quotes and the doubled text
constexpr std::size_t line_limit = 132;

std::string make_text(seeded_rng& rng) {
  // Key counts: most messages have few; a float key costs two parameter
  // entries (R and D) of the listing, hence its lower ceiling.
  const int pi = rng.between(1, 100);
  const int ints = pi <= 40 ? 0 : pi <= 65 ? 1 : pi <= 80 ? 2 : pi <= 90 ? 3 : rng.between(4, 9);
  const int pf = rng.between(1, 100);
  const int floats = pf <= 60 ? 0 : pf <= 80 ? 1 : pf <= 90 ? 2 : rng.between(3, 5);

  std::vector<std::string> keys;
  int next_int = 1;
  int next_float = 1;
  while (next_int <= ints || next_float <= floats) {
    const bool take_int = next_float > floats || (next_int <= ints && rng.chance(50));
    std::string k;
    if (take_int) {
      k.append(rng.pick(int_names)).append(" = %(I").append(1, char('0' + next_int++)).append(")");
    } else {
      k.append(rng.pick(real_names))
          .append(" = %(")
          .append(1, rng.chance(50) ? 'R' : 'D')
          .append(1, char('0' + next_float++))
          .append(")");
    }
    keys.push_back(std::move(k));
  }

  const int pl = rng.between(1, 100);
  std::size_t target = pl <= 25   ? static_cast<std::size_t>(rng.between(20, 60))
                       : pl <= 70 ? static_cast<std::size_t>(rng.between(60, 130))
                       : pl <= 95 ? static_cast<std::size_t>(rng.between(130, 200))
                                  : static_cast<std::size_t>(rng.between(200, 253));
  const bool marker = rng.chance(15);
  const std::string_view hint = rng.pick(hints);

  for (;;) {
    std::string t;
    std::size_t key_at = 0;
    auto add = [&](std::string_view chunk) {
      if (!t.empty()) t += ' ';
      t += chunk;
    };
    std::size_t keys_len = 0;
    for (const auto& k : keys) keys_len += k.size() + 1;
    const std::size_t body = marker ? hint.size() + 4 : 0;
    // Plain words up to the target, the keys spread among them.
    while (t.size() + keys_len + body < target || key_at < keys.size()) {
      if (key_at < keys.size() && (t.size() + keys_len + body >= target || rng.chance(20))) {
        keys_len -= keys[key_at].size() + 1;
        add(keys[key_at++]);
        if (rng.chance(50)) t += ',';
        continue;
      }
      add(rng.chance(4) ? rng.pick(quoted_words) : rng.pick(words));
      if (rng.chance(6)) t += ',';
    }
    if (!t.empty() && t.back() == ',') t.pop_back();
    t += '.';
    if (t[0] >= 'a' && t[0] <= 'z') t[0] = static_cast<char>(t[0] - 'a' + 'A');
    if (marker) t.append("%/  ").append(hint);

    const auto quotes = static_cast<std::size_t>(std::count(t.begin(), t.end(), '\''));
    if (t.size() <= decoded_limit && 3 + t.size() + quotes <= raw_limit) return t;
    target = target > 30 ? target - 20 : 10;  // the keys alone always fit
  }
}

// The catalogue lines of one message text: a text line and continuation
// lines, each broken after a blank at a width chosen per line.
void catalogue_lines(seeded_rng& rng, std::string_view text, std::string& out) {
  std::string doubled;
  for (char c : text) {
    doubled += c;
    if (c == '\'') doubled += '\'';
  }
  constexpr std::string_view head = "message = '";
  constexpr std::string_view indent = "          '";
  constexpr std::string_view marker = "'//&";
  std::string_view rest = doubled;
  std::string_view lead = head;
  for (;;) {
    if (lead.size() + rest.size() + 1 <= line_limit) {
      out.append(lead).append(rest).append("'\n");
      return;
    }
    // A piece that ends in a blank, short enough for the end marker.
    const std::size_t room = line_limit - lead.size() - marker.size();
    const auto width = std::min<std::size_t>(room, static_cast<std::size_t>(rng.between(50, 117)));
    std::size_t cut = rest.rfind(' ', width - 1);
    if (cut == std::string_view::npos || cut == 0) cut = width - 1;
    const std::string_view piece = rest.substr(0, cut + 1);
    out.append(lead).append(piece).append(marker).append("\n");
    rest.remove_prefix(piece.size());
    lead = indent;
  }
}

void append_number(std::string& out, std::uint64_t n) {
  std::array<char, 24> d{};
  const auto r = std::to_chars(d.data(), d.data() + d.size(), n);
  out.append(d.data(), r.ptr);
}

void po_quoted(std::string& out, std::string_view text) {
  out += '"';
  for (char c : text) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
}

class output_file {
 public:
  explicit output_file(const std::string& path) : f_(std::fopen(path.c_str(), "wb")) {
    if (f_ == nullptr) {
      std::perror(path.c_str());
      std::exit(2);
    }
  }
  output_file(const output_file&) = delete;
  output_file& operator=(const output_file&) = delete;
  ~output_file() {
    if (std::fclose(f_) != 0) {
      std::perror("fclose");
      std::exit(2);
    }
  }
  // Writes and empties the buffer once it is large.
  void drain(std::string& buffer, bool force = false) {
    if (!force && buffer.size() < (1U << 20)) return;
    if (std::fwrite(buffer.data(), 1, buffer.size(), f_) != buffer.size()) {
      std::perror("fwrite");
      std::exit(2);
    }
    buffer.clear();
  }

 private:
  std::FILE* f_;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s N SEED DIR\n", argv[0]);
    return 2;
  }
  const long long count = std::atoll(argv[1]);
  if (count < 0 || count > 2'000'000'000) {
    std::fprintf(stderr, "%s: N out of range\n", argv[0]);
    return 2;
  }
  seeded_rng rng{std::strtoull(argv[2], nullptr, 10)};
  const std::string dir = argv[3];

  output_file gls(dir + "/messages.gls");
  output_file msg(dir + "/messages.msg");
  output_file po(dir + "/messages.po");
  std::string gls_out;
  std::string msg_out = "$set 1\n";
  std::string po_out = "msgid \"\"\nmsgstr \"\"\n\"Content-Type: text/plain; charset=ASCII\\n\"\n";

  for (long long n = 1; n <= count; ++n) {
    const std::string text = make_text(rng);
    const auto un = static_cast<std::uint64_t>(n);

    if (n > 1) gls_out += '\n';
    gls_out += "message_number = ";
    append_number(gls_out, un);
    gls_out += '\n';
    catalogue_lines(rng, text, gls_out);

    append_number(msg_out, un);
    msg_out.append(" ").append(text).append("\n");

    po_out += "\nmsgid \"";
    append_number(po_out, un);
    po_out += "\"\nmsgstr ";
    po_quoted(po_out, text);
    po_out += '\n';

    gls.drain(gls_out);
    msg.drain(msg_out);
    po.drain(po_out);
  }
  gls.drain(gls_out, true);
  msg.drain(msg_out, true);
  po.drain(po_out, true);
  return 0;
}
