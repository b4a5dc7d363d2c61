"""The in-memory store that tracks stock levels."""

from collections.abc import Iterable
from typing import Any, cast

from inventory.models import Item, StockLevel


class Store:
    def __init__(self) -> None:
        self._levels: dict[str, StockLevel] = {}
        self._items: dict[str, Item] = {}

    def add(self, item: Item, quantity: int) -> None:
        self._items[item.sku] = item
        level = self._levels.setdefault(item.sku, StockLevel(item.sku, 0))
        level.on_hand += quantity

    def reserve(self, sku: str, quantity: int) -> bool:
        level = self._levels.get(sku)
        if level is None or level.available < quantity:
            return False
        level.reserved += quantity
        return True

    def annotate(self, sku: str, note: object) -> None:
        self._items[sku].tags.append(str(note))

    def snapshot(self) -> list[StockLevel]:
        return sorted(self._levels.values(), key=lambda level: level.sku)


def restock(store: Store, deliveries: Iterable[tuple[Item, int]]) -> int:
    report: Any = {}
    for item, quantity in deliveries:
        store.add(item, quantity)
    counts = cast(dict[str, int], report)
    return sum(counts.values())


def low_stock(store: Store, threshold: int) -> list[str]:
    levels = store.snapshot()
    return [level.sku for level in levels if level.available < threshold]  # type: ignore
