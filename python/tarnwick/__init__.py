"""The tarnwick linter, installed as a Python package: the `tarnwick`
program is in the environment's bin/, and `python -m tarnwick` runs it."""
