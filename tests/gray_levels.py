"""The gray mapping of a DEM's elevations as the converter forms it, in exact
rational arithmetic, and the two helpers that read record A by its columns:
shared by the tests that judge images against other readers of the DEM.
"""
from fractions import Fraction


def rounded(x, bits):
    """x rounded to the nearest binary number of `bits` significant bits, ties to even."""
    if x == 0:
        return Fraction(0)
    sign = -1 if x < 0 else 1
    x = abs(x)
    e = x.numerator.bit_length() - x.denominator.bit_length()
    while x >= Fraction(2) ** (e + 1):
        e += 1
    while x < Fraction(2) ** e:
        e -= 1
    scale = Fraction(2) ** (e - bits + 1)
    m = x / scale
    whole = m.numerator // m.denominator
    rest = m - whole
    if rest > Fraction(1, 2) or (rest == Fraction(1, 2) and whole % 2 == 1):
        whole += 1
    return sign * whole * scale


def int16(v):
    return (int(v) + 32768) % 65536 - 32768


class GrayScale:
    """The header's scale as the converter forms it: the quotient in 64-bit
    significand arithmetic, slope and intercept rounded to 32-bit floats."""

    def __init__(self, header_min, header_max):
        self.maxelev = int16(header_max)
        self.range = int16(self.maxelev - int16(header_min))
        if self.range == 0:
            self.slope = self.intercept = Fraction(0)
            return
        q = rounded(Fraction(254, self.range), 64)
        self.slope = rounded(q, 24)
        product = rounded(self.maxelev * q, 64)
        self.intercept = rounded(rounded(254 - product, 64), 24)

    def exact(self, e):
        # E times the 32-bit slope is exact in the converter; only the sum is
        # rounded (to 64 bits), so exact rational arithmetic gives the same
        # truncation except where the sum lies within a hair of an integer.
        return e * self.slope + self.intercept

    def gray(self, e):
        v = self.exact(e)
        t = v.numerator // v.denominator if v >= 0 else -((-v.numerator) // v.denominator)
        return t & 0xFF


def acceptable(got, gray, exact):
    """The gray level, or, where the exact sum lies within 1e-9 of an integer
    n (so that the converter's rounding of the sum can land on n itself),
    the level of n."""
    if got == gray:
        return True
    if exact is None:
        return False
    n = round(exact)
    return abs(exact - n) < Fraction(1, 10 ** 9) and got == n & 0xFF


# Record A read by its columns.

def without_line_ends(data):
    return data.replace(b"\r", b"").replace(b"\n", b"")


def dem_real(field):
    return float(field.replace(b"D", b"E"))
