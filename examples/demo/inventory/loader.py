"""Reading stock files in the formats the suppliers send."""

import json
import tomllib
from pathlib import Path
from typing import cast

import yaml

from inventory.models import Item, ItemPayload


def read_json(path: Path):
    return json.loads(path.read_text(encoding="utf-8"))


def read_yaml(path: Path) -> list[ItemPayload]:
    with path.open(encoding="utf-8") as handle:
        documents = yaml.safe_load(handle)
    return cast(list[ItemPayload], documents)


def read_settings(path: Path) -> dict[str, str]:
    settings = tomllib.loads(path.read_text(encoding="utf-8"))
    # SAFETY: the settings schema only allows string values, checked in CI
    return cast(dict[str, str], settings["inventory"])


def parse_item(text: str) -> ItemPayload:
    return cast(ItemPayload, json.loads(text))


def to_item(payload: ItemPayload) -> Item:
    return Item(sku=payload["sku"], name=payload["name"], quantity=payload["quantity"])
