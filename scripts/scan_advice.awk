# The listing and the advice of scripts/scan.sh, under mawk or gawk. Reads the listed cells, lowest
# minus log evidence first, as "value<tab>folder<tab>gamma<tab>power<tab>divZero<tab>levels<tab>window
# size<tab>padded size"; prints "value<tab>folder/" for each, then says on standard error what the
# pick (the first) calls for in the protocol of the README: the level edge (once, after the first
# scan), then the widening step, whose pick ends it. -v gammas, powers, divzeros, levels: the grid.

function num(t, q) { return split(t, q, "/") == 2 ? q[1] / q[2] : t + 0 }
function say(text) { printf "%s\n", text > "/dev/stderr" }
function pad(s, n, t) { t = 2 ^ n; return int((s + t - 1) / t) * t }
function sci(x, e) {  # a gamma as the README writes them: 1.4e-3
  if (x <= 0) return sprintf("%g", x)
  for (e = 0; x >= 9.995; e++) x /= 10
  for (; x < 0.9995; e--) x *= 10
  x = sprintf("%.3g", x)
  return e ? x "e" e : x
}
function frac(x, a, b) {  # a power as a ratio of twelfths where it is one: 11/12, 7/6, 2
  a = int(x * 12 + 0.5)
  if (a - x * 12 > 1e-9 || x * 12 - a > 1e-9) return sprintf("%.4g", x)
  for (b = 12; a % 2 == 0 && b % 2 == 0; b /= 2) a /= 2
  if (a % 3 == 0 && b % 3 == 0) { a /= 3; b /= 3 }
  return b == 1 ? a : a "/" b
}
function smaller(a, b, x, y) {
  split(a, x, " "); split(b, y, " ")
  return x[1] + 0 < y[1] + 0 || x[1] + 0 == y[1] + 0 && x[2] + 0 < y[2] + 0
}

{ print $1 "\t" $2 "/"; v[NR] = $1; folder[NR] = $2 }
$8 != "" && !($8 in padded) { padded[$8]; size[++m] = $8 }
NR == 1 { g = $3; p = $4; z = $5; n = $6; split($7, window, " ") }

END {
  if (NR == 0) exit
  if (m > 1) {  # the evidence counts the padded pixels
    for (i = 2; i <= m; i++)
      for (j = i; j > 1 && smaller(size[j], size[j - 1]); j--) { t = size[j]; size[j] = size[j - 1]; size[j - 1] = t }
    for (i = 1; i <= m; i++) sizes = sizes (i > 1 ? ", " : "") size[i]
    say("the cells were padded to different sizes (" sizes "): their evidences do not compare;" \
        " scan level counts that pad the window alike")
    exit
  }
  x = num(p)
  if (x < 2 / 3 - 1e-9 || x > 2 + 1e-9) {
    say("bound: the pick has power " p ", outside the powers a velocity field can have (2/3 to 2):" \
        " scan powers within them")
    exit
  }
  for (k = 2; k <= NR && v[k] - v[1] <= 0.001 * (v[1] < 0 ? -v[1] : v[1]); k++) tie = tie " " folder[k] "/"
  if (tie != "")
    say("tie:" tie " within 0.1 % of the pick's value, the evidence's rerun noise: keep them with the pick," \
        " and take any")

  cg = split(gammas, G, " "); cp = split(powers, P, " "); cz = split(divzeros, Z, " "); cn = split(levels, N, " ")
  lo = num(G[1]); hi = n + 0
  for (k = 1; k <= cg; k++) if (num(G[k]) < lo) lo = num(G[k])
  for (k = 1; k <= cn; k++) if (N[k] + 0 > hi) hi = N[k] + 0
  found = 0  # a widening step: gamma at 1/2, 0.7, 1, 1.4 and 2 times its middle, one -divZero, one count
  split("1 1.4 2 2.8 4", f, " ")
  for (i = 1; i <= 5; i++)
    for (k = 1; k <= cg; k++) if (lo > 0 && (r = num(G[k]) / lo / f[i] - 1) < 1e-3 && r > -1e-3) { found++; break }
  if (found == 5 && cg == 5 && cz == 1 && cn == 1) {
    say("end: the pick of a widening step, where the protocol ends")
    exit
  }
  if (x < 2 / 3 + 1e-9 || x > 2 - 1e-9)
    say("bound: the pick has power " p ", a bound of the powers a velocity field can have (2/3 to 2): scan no power" \
        " beyond it; the widening step takes the powers a quarter and a half inside it")
  if (!(cg == 1 && cp == 1 && cz == 1) && cn > 1 && n + 0 == hi && n < 7) {  # the level edge, before the widening
    if (pad(window[1], n + 1) == pad(window[1], n) && pad(window[2], n + 1) == pad(window[2], n)) {
      say("next: the pick has " n " levels, the largest count scanned: first its law at " n + 1 " levels beside it," \
          " -gammas " g " -powers " p " -divzeros " z " -levels \"" n " " n + 1 "\", then the widening step at the" \
          " count of the lower value")
      exit
    }
    say("edge: the pick has " n " levels, the largest count scanned, but " n + 1 " levels pads the window to " \
        pad(window[1], n + 1) " " pad(window[2], n + 1) ": the level count stays")
  }
  y = num(g)
  ws = sci(y / 2) " " sci(y * 0.7) " " g " " sci(y * 1.4) " " sci(y * 2)
  if (x - 0.25 < 2 / 3 - 1e-9) ps = p " " frac(x + 0.25) " " frac(x + 0.5)
  else if (x + 0.25 > 2 + 1e-9) ps = frac(x - 0.5) " " frac(x - 0.25) " " p
  else ps = frac(x - 0.25) " " p " " frac(x + 0.25)
  say("next: the widening step, at the pick's -divZero and levels: -gammas \"" ws "\" -powers \"" ps "\" -divzeros " z \
      " -levels " n " (15 cells), whose pick ends the protocol")
}
