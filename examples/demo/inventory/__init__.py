"""Stock keeping for a small warehouse."""

from inventory.models import Item, StockLevel
from inventory.store import Store

__all__ = ["Item", "StockLevel", "Store"]
