"""Records exchanged between the store and its clients."""

from dataclasses import dataclass, field
from typing import Any, NotRequired, TypedDict


class ItemPayload(TypedDict):
    sku: str
    name: str
    quantity: int
    attributes: Any
    notes: NotRequired[str]


@dataclass
class Item:
    sku: str
    name: str
    quantity: int = 0
    tags: list[str] = field(default_factory=list)

    def __eq__(self, other: object) -> bool:
        if not isinstance(other, Item):
            return NotImplemented
        return self.sku == other.sku

    def __hash__(self) -> int:
        return hash(self.sku)


@dataclass
class StockLevel:
    sku: str
    on_hand: int
    reserved: int = 0

    @property
    def available(self) -> int:
        return self.on_hand - self.reserved


type Metadata = dict[str, Any]
