"""The command line that every table generator under tools/ shares.

    GENERATOR            writes the generated file to standard output
    GENERATOR --check F  exits non-zero when the checked-in file F differs from it
"""
import sys


def main(argv, generated, usage):
    if len(argv) == 3 and argv[1] == "--check":
        with open(argv[2]) as f:
            if f.read() != generated:
                sys.exit("%s differs from what %s generates" % (argv[2], argv[0]))
        return
    if len(argv) != 1:
        sys.exit(usage)
    sys.stdout.write(generated)
